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

std::string encodeForward(std::string_view fromJson, std::string_view cidJson, std::string_view dataJson) {
  constexpr std::string_view kStart = R"({"t":"fwd","from":)";
  constexpr std::string_view kCid = R"(,"cid":)";
  constexpr std::string_view kData = R"(,"data":)";
  std::string frame;
  frame.reserve(kStart.size() + fromJson.size() + kCid.size() + cidJson.size() + kData.size() +
                dataJson.size() + 1);
  frame.append(kStart).append(fromJson).append(kCid).append(cidJson).append(kData).append(dataJson);
  frame += '}';
  return frame;
}

}  // namespace quon::relay
