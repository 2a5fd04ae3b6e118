#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quon {

// Who this running instance is on the LAN: a per-run id and the name others see.
struct LanIdentity {
  std::string id;
  std::string name;
};

// Nanoseconds since the epoch in lower-case hex, then the process id in lower-case hex.
std::string make_lan_id(std::uint64_t nanoseconds_since_epoch, std::uint64_t pid);

// The first run of alphabetic characters with its first character upper-cased,
// or "Player" when the text has none.
std::string display_name_from(std::string_view login_name);

// display_name_from USER, else USERNAME, else the empty text; an unset or
// non-UTF-8 variable counts as missing.
using EnvLookup = std::function<const char*(const char* variable)>;
std::string display_name_from_environment(const EnvLookup& getenv);

// The identity of this run, from the clock, the pid and the real environment.
LanIdentity make_lan_identity();

}  // namespace quon
