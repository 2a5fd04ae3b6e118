#pragma once
// Small helpers shared by the contract tests.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/net_clients.h"
#include "support/relay_process.h"

namespace quon::relay::testing {

using json = nlohmann::json;

inline json hello(const std::string& id, const std::string& office, bool nearby = false) {
  return {{"t", "hello"}, {"id", id}, {"name", "Name " + id}, {"office", office}, {"nearby", nearby}};
}

inline json fwd(const std::string& to, const json& data, const std::string& cid = "chan-1") {
  return {{"t", "fwd"}, {"to", to}, {"cid", cid}, {"data", data}};
}

// [[id, tier], …] of a "peers" frame, in the frame's order.
inline std::vector<std::pair<std::string, int>> peers_of(const json& frame) {
  std::vector<std::pair<std::string, int>> out;
  for (const auto& peer : frame.at("peers")) out.emplace_back(peer.at("id"), peer.at("tier"));
  return out;
}

// A client that has said hello and received its first roster.
struct Player {
  Player(const RelayProcess& relay, const std::string& id, const std::string& office, bool nearby = false,
         ClientOptions options = {})
      : id(id), ws(std::make_unique<WsClient>(relay.port(), std::move(options))) {
    ws->send(hello(id, office, nearby));
    auto first = ws->next_of_type("peers");
    if (!first) ADD_FAILURE() << id << " got no roster after its hello";
    roster = first.value_or(json{{"peers", json::array()}});
  }

  // Waits for the next roster and remembers it.
  const json& next_roster() {
    auto frame = ws->next_of_type("peers");
    if (!frame) ADD_FAILURE() << id << " got no new roster";
    roster = frame.value_or(json{{"peers", json::array()}});
    return roster;
  }

  std::string id;
  std::unique_ptr<WsClient> ws;
  json roster;
};

}  // namespace quon::relay::testing
