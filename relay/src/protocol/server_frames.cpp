#include "protocol/server_frames.h"

#include <nlohmann/json.hpp>

namespace quon::relay {

std::string encode_peers(const Roster& roster) {
  auto peers = nlohmann::json::array();
  for (const auto& peer : roster.peers)
    peers.push_back({{"id", peer.id}, {"name", peer.name}, {"tier", peer.tier}});
  nlohmann::json frame{{"t", "peers"}, {"peers", std::move(peers)}};
  if (roster.where) frame["where"] = *roster.where;
  return frame.dump();
}

std::string encode_forward(std::string_view from_json, std::string_view cid_json,
                           std::string_view data_json) {
  constexpr std::string_view kStart = R"({"t":"fwd","from":)";
  constexpr std::string_view kCid = R"(,"cid":)";
  constexpr std::string_view kData = R"(,"data":)";
  std::string frame;
  frame.reserve(kStart.size() + from_json.size() + kCid.size() + cid_json.size() + kData.size() +
                data_json.size() + 1);
  frame.append(kStart).append(from_json).append(kCid).append(cid_json).append(kData).append(data_json);
  frame += '}';
  return frame;
}

}  // namespace quon::relay
