#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quon {

// The environment variable that points this Quon at another relay at run time.
inline constexpr const char* kRelayOriginVariable = "QUON_RELAY_ORIGIN";

// "http(s)://host[:port]" with nothing after it but an optional "/", scheme and
// host lower-cased; nullopt for anything else (paths, queries, credentials,
// other schemes), so nothing but an origin ever reaches the page's policy.
std::optional<std::string> parse_relay_origin(std::string_view text);

// The override from QUON_RELAY_ORIGIN: nullopt when unset, or when refused,
// which is explained in one line on standard error.
std::optional<std::string> relay_origin_override();

// The built page names its relay in two places: the relay-origin meta tag and
// the connect-src of its security policy. Points both at `origin` (an output
// of parse_relay_origin); the page comes back unchanged when it names no relay.
std::string with_relay_origin(std::string_view page_html, const std::string& origin);

}  // namespace quon
