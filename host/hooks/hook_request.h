#pragma once

#include <optional>
#include <string>
#include <string_view>

// Reading of the agents' hook requests. Pure functions over the request
// text: the listener hands in what it read, these decide what it means.
namespace quon::hookserver {

struct HookReport {
  std::string source;  // 0 to 16 ASCII letters and digits; "agent" when unnamed
  std::string state;   // "busy" or "idle"
};

// A hook report when the request is a POST to /agent/busy or /agent/idle that
// carries `token` as its first k= pair and a loopback Host header.
std::optional<HookReport> parse(std::string_view request, std::string_view token);

// The value of the first `key=` piece of an unparsed query, byte for byte.
std::optional<std::string_view> query_param(std::string_view query, std::string_view key);

}  // namespace quon::hookserver
