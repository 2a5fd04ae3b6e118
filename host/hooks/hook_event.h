#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quon::hookserver {

struct HookEvent {
  std::string name;     // "agent" or "dev-start"
  std::string payload;  // "state|source", or the game name
};

// What one request (already decoded as UTF-8) tells the page, if anything.
// An accepted hook report wins over the development shortcut.
std::optional<HookEvent> event_for_request(std::string_view request, std::string_view token, bool dev_mode);

}  // namespace quon::hookserver
