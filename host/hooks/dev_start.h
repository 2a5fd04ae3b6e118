#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quon::hookserver {

// Development shortcut: when the first line of a (valid UTF-8) request holds
// "/dev/start/", the run of Unicode letters and digits right after it, which
// may be empty. No method, token or Host check applies.
std::optional<std::string> dev_start_game(std::string_view request);

}  // namespace quon::hookserver
