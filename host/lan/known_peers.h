#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace quon {

// One peer found by mDNS.
struct Known {
  std::string name;
  std::vector<std::string> addresses;  // IPv4 or IPv6 literals, no IPv6 scope
  std::string full_service_name;       // matches removal reports
  std::uint16_t port = 0;
};

// The descriptor of a peer that the page sees.
struct Peer {
  std::string id;
  std::string name;
  bool operator==(const Peer&) const = default;
};

struct PeerAddresses {
  std::vector<std::string> addresses;
  std::uint16_t port = 0;
};

// The peers found by mDNS, keyed by peer id, guarded by its own mutex.
class KnownPeers {
 public:
  // Stores the peer, replacing an earlier entry of the same id.
  void upsert(const std::string& id, Known peer);
  // Drops every entry with that full service name.
  void remove_service(const std::string& full_service_name);
  // The peer's addresses, IPv4 before IPv6; none for an unknown id.
  PeerAddresses addresses_of(const std::string& id) const;
  std::vector<Peer> snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Known> peers_;
};

// Every IPv4 address before every IPv6 address, each group in its own order.
std::vector<std::string> ipv4_first(std::vector<std::string> addresses);

}  // namespace quon
