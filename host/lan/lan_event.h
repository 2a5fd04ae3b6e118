#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "lan/known_peers.h"

namespace quon {

struct PeersEvent {
  std::vector<Peer> peers;
};
struct InboundEvent {
  std::string conn;
  std::string peer;
};
struct LineEvent {
  std::string conn;
  std::string line;
};
struct ClosedEvent {
  std::string conn;
};

// What the LAN service reports; each kind becomes one page event.
using LanEvent = std::variant<PeersEvent, InboundEvent, LineEvent, ClosedEvent>;

struct PageEvent {
  std::string_view name;
  nlohmann::json payload;
};

PageEvent to_page_event(const LanEvent& event);

}  // namespace quon
