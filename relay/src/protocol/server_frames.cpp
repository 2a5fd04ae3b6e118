#include "protocol/server_frames.h"

#include "protocol/json_scan.h"

namespace quon::relay {

// Written by hand: a large office's roster is encoded many times a second, and building a JSON
// tree per entry cost more than everything else the relay does with it.
std::string encode_peers(const Roster& roster) {
  constexpr std::string_view kPerPeer = R"({"id":,"name":,"tier":},)";
  std::size_t size = 64 + (roster.where ? roster.where->size() : 0);
  for (const auto& peer : roster.peers) size += kPerPeer.size() + peer.id.size() + peer.name.size() + 8;
  std::string frame;
  frame.reserve(size);
  frame += R"({"peers":[)";
  for (const auto& peer : roster.peers) {
    if (&peer != roster.peers.data()) frame += ',';
    frame += R"({"id":)";
    append_json_quoted(frame, peer.id);
    frame += R"(,"name":)";
    append_json_quoted(frame, peer.name);
    frame += R"(,"tier":)";
    frame += std::to_string(peer.tier);
    frame += '}';
  }
  frame += R"(],"t":"peers")";
  if (roster.where) {
    frame += R"(,"where":)";
    append_json_quoted(frame, *roster.where);
  }
  frame += '}';
  return frame;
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
