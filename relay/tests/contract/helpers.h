#pragma once
// Small helpers shared by the contract tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "support/deployment.h"
#include "support/net_clients.h"
#include "support/relay_process.h"

namespace quon::relay::testing {

using json = nlohmann::json;
using Peers = std::vector<std::pair<std::string, int>>;

inline json hello(const std::string& id, const std::string& office, bool nearby = false) {
  return {{"t", "hello"}, {"id", id}, {"name", "Name " + id}, {"office", office}, {"nearby", nearby}};
}

inline json fwd(const std::string& to, const json& data, const std::string& cid = "chan-1") {
  return {{"t", "fwd"}, {"to", to}, {"cid", cid}, {"data", data}};
}

// [[id, tier], …] of a "peers" frame, in the frame's order.
inline Peers peers_of(const json& frame) {
  Peers out;
  for (const auto& peer : frame.at("peers")) out.emplace_back(peer.at("id"), peer.at("tier"));
  return out;
}

// Whether `actual` lists `expected`: in exactly that order on one node; on several, closest
// tiers first and within a tier in any order.
inline bool same_peers(const Peers& actual, Peers expected, bool several_nodes) {
  if (!several_nodes) return actual == expected;
  const auto by_tier = [](const auto& a, const auto& b) {
    return std::pair(a.second, a.first) < std::pair(b.second, b.first);
  };
  Peers sorted = actual;
  std::sort(sorted.begin(), sorted.end(), by_tier);
  std::sort(expected.begin(), expected.end(), by_tier);
  const bool ranked = std::is_sorted(actual.begin(), actual.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
  return ranked && sorted == expected;
}

// A client that has said hello and received its first roster.
class Player {
 public:
  Player(Endpoint at, const std::string& id, const std::string& office, bool nearby = false,
         ClientOptions options = {})
      : id(id),
        ws(std::make_unique<WsClient>(at.port, std::move(options))),
        several_nodes_(at.several_nodes) {
    ws->send(hello(id, office, nearby));
    auto first = ws->next_of_type("peers");
    if (!first) ADD_FAILURE() << id << " got no roster after its hello";
    roster = first.value_or(json{{"peers", json::array()}});
  }
  // On the deployment's next node.
  Player(Deployment& relay, const std::string& id, const std::string& office, bool nearby = false,
         ClientOptions options = {})
      : Player(relay.endpoint_for_next_client(), id, office, nearby, std::move(options)) {}
  Player(const RelayProcess& relay, const std::string& id, const std::string& office, bool nearby = false,
         ClientOptions options = {})
      : Player(Endpoint{relay.port(), false}, id, office, nearby, std::move(options)) {}

  // Whether the roster last shown lists `expected`. Across nodes, also waits for later rosters
  // until one does, since other nodes' changes may still be on their way.
  ::testing::AssertionResult roster_is(const Peers& expected, std::chrono::milliseconds timeout = kSettle) {
    if (several_nodes_) return roster_settles_to(expected, timeout);
    return verdict(same_peers(peers_of(roster), expected, false), expected, "");
  }

  // Whether the next roster lists `expected`. Across nodes, waits for rosters until one does.
  ::testing::AssertionResult next_roster_is(const Peers& expected,
                                            std::chrono::milliseconds timeout = kSettle) {
    if (several_nodes_) return roster_settles_to(expected, timeout);
    auto frame = ws->next_of_type("peers");
    if (!frame) return ::testing::AssertionFailure() << id << " got no new roster";
    roster = *frame;
    return verdict(same_peers(peers_of(roster), expected, false), expected, "");
  }

  // Whether no frame at all arrives for a while: long enough across nodes for a change to
  // cross Redis and for a roster held back by pacing (500 ms) to go out.
  bool stays_quiet() { return ws->stays_quiet(quiet_window()); }
  // Whether no frame of `type` arrives within the same while.
  bool gets_no(const std::string& type) { return !ws->next_of_type(type, quiet_window()).has_value(); }

  std::string id;
  std::unique_ptr<WsClient> ws;
  json roster;

 private:
  static constexpr std::chrono::milliseconds kSettle{5000};

  std::chrono::milliseconds quiet_window() const {
    return several_nodes_ ? std::chrono::milliseconds(800) : std::chrono::milliseconds(300);
  }

  ::testing::AssertionResult roster_settles_to(const Peers& expected, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!same_peers(peers_of(roster), expected, true)) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      auto frame = left.count() > 0 ? ws->next_of_type("peers", left) : std::nullopt;
      if (!frame) return verdict(false, expected, " still");
      roster = *frame;
    }
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult verdict(bool ok, const Peers& expected, const char* still) const {
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << id << "'s roster is" << still << " " << roster["peers"].dump()
                                         << ", wanted " << json(expected).dump();
  }

  bool several_nodes_;
};

}  // namespace quon::relay::testing
