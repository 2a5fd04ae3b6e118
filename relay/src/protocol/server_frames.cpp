#include "protocol/server_frames.hpp"

#include <nlohmann/json.hpp>

namespace quon::relay {

std::string encodePeers(const Roster& roster) {
  auto peers = nlohmann::json::array();
  for (const auto& peer : roster.peers)
    peers.push_back({{"id", peer.id}, {"name", peer.name}, {"tier", peer.tier}});
  nlohmann::json frame{{"t", "peers"}, {"peers", std::move(peers)}};
  if (roster.where) frame["where"] = *roster.where;
  return frame.dump();
}

std::string encodeForward(std::string_view from, std::string_view cid, const nlohmann::json& data) {
  return nlohmann::json{{"t", "fwd"}, {"from", from}, {"cid", cid}, {"data", data}}.dump();
}

}  // namespace quon::relay
