#pragma once
#include <string>
#include <string_view>

namespace quon::relay {

// The address a request is attributed to (for the rate limit and the location): the socket's
// peer, or behind a trusted reverse proxy the last X-Forwarded-For entry, which that proxy
// appended. A forwarded entry that is not an IP address is not trusted.
std::string client_address(std::string_view socket_address, std::string_view forwarded_for, bool trust_proxy);

// An IP address in its usual text form; an IPv4-mapped IPv6 address becomes plain IPv4.
// Empty when `text` is not an IP address.
std::string normalize_address(std::string_view text);

}  // namespace quon::relay
