#include "lan/lan_event.h"

namespace quon {
namespace {

struct ToPageEvent {
  PageEvent operator()(const PeersEvent& event) const {
    nlohmann::json peers = nlohmann::json::array();
    for (const Peer& peer : event.peers) peers.push_back({{"id", peer.id}, {"name", peer.name}});
    return {"lan-peers", std::move(peers)};
  }
  PageEvent operator()(const InboundEvent& event) const {
    return {"lan-inbound", {{"conn", event.conn}, {"peer", event.peer}}};
  }
  PageEvent operator()(const LineEvent& event) const {
    return {"lan-line", {{"conn", event.conn}, {"line", event.line}}};
  }
  PageEvent operator()(const ClosedEvent& event) const { return {"lan-closed", {{"conn", event.conn}}}; }
};

}  // namespace

PageEvent to_page_event(const LanEvent& event) { return std::visit(ToPageEvent{}, event); }

}  // namespace quon
