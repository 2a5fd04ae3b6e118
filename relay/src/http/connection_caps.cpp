#include "http/connection_caps.h"

namespace quon::relay {

std::optional<std::string_view> ConnectionCaps::admit_client(const std::string& address) {
  std::size_t& count = clients_by_address_[address];
  if (count >= limits_.per_address) return kTooManyFromAddressReason;
  ++count;
  return std::nullopt;
}

void ConnectionCaps::release_client(const std::string& address) {
  auto it = clients_by_address_.find(address);
  if (it == clients_by_address_.end()) return;
  if (--it->second == 0) clients_by_address_.erase(it);
}

std::size_t ConnectionCaps::clients_from(const std::string& address) const {
  auto it = clients_by_address_.find(address);
  return it == clients_by_address_.end() ? 0 : it->second;
}

}  // namespace quon::relay
