#pragma once
// Caps on open connections in all and on WebSocket clients per address, so that one address
// or a flood of sockets cannot take the relay's memory and file descriptors.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quon::relay {

inline constexpr std::string_view kRelayFullReason = "relay full";
inline constexpr std::string_view kTooManyFromAddressReason = "too many connections from this address";

struct ConnectionLimits {
  std::size_t total = 20'000;
  std::size_t per_address = 32;
};

class ConnectionCaps {
 public:
  explicit ConnectionCaps(ConnectionLimits limits) : limits_(limits) {}

  // Whether a new connection fits beside `open` others.
  bool has_room(std::size_t open) const { return open < limits_.total; }

  // Counts a WebSocket client from `address`; answers the refusal instead when that address
  // already has its share. A counted client is released exactly once.
  std::optional<std::string_view> admit_client(const std::string& address);
  void release_client(const std::string& address);

  std::size_t clients_from(const std::string& address) const;

 private:
  ConnectionLimits limits_;
  std::unordered_map<std::string, std::size_t> clients_by_address_;
};

}  // namespace quon::relay
