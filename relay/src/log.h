#pragma once
// The relay's log: one line per connection event or error on standard error, with a UTC time.
// Never pass message contents, names or office codes here.
#include <string_view>

namespace quon::relay {

void log_line(std::string_view text);

}  // namespace quon::relay
