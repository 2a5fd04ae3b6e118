#include "lan/known_peers.h"

#include <algorithm>

#include "lan/tcp.h"

namespace quon {

void KnownPeers::upsert(const std::string& id, Known peer) {
  std::lock_guard lock(mutex_);
  peers_.insert_or_assign(id, std::move(peer));
}

void KnownPeers::remove_service(const std::string& full_service_name) {
  std::lock_guard lock(mutex_);
  std::erase_if(peers_,
                [&](const auto& entry) { return entry.second.full_service_name == full_service_name; });
}

PeerAddresses KnownPeers::addresses_of(const std::string& id) const {
  std::unique_lock lock(mutex_);
  const auto found = peers_.find(id);
  if (found == peers_.end()) return {};
  PeerAddresses result{found->second.addresses, found->second.port};
  lock.unlock();
  result.addresses = ipv4_first(std::move(result.addresses));
  return result;
}

std::vector<Peer> KnownPeers::snapshot() const {
  std::lock_guard lock(mutex_);
  std::vector<Peer> peers;
  peers.reserve(peers_.size());
  for (const auto& [id, known] : peers_) peers.push_back({id, known.name});
  return peers;
}

std::vector<std::string> ipv4_first(std::vector<std::string> addresses) {
  std::stable_partition(addresses.begin(), addresses.end(), is_ipv4_literal);
  return addresses;
}

}  // namespace quon
