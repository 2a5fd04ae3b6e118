#pragma once
// Two quon-relay nodes sharing presence through a private redis-server, for the tests that
// spread clients over both.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "contract/helpers.h"
#include "support/redis_server.h"

namespace quon::relay::testing {

using Peers = std::vector<std::pair<std::string, int>>;

class TwoNodes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RedisServer::program()) GTEST_SKIP() << "redis-server is not installed: the two-node tests need it";
    redis_.emplace();
  }

  // A node of the deployment, started with `extra` arguments.
  std::unique_ptr<RelayProcess> node(const std::string& name, std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{"--redis",      redis_->url(), "--node-id",     name,
                                       "--frame-rate", "1000",        "--frame-burst", "1000"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    auto relay = std::make_unique<RelayProcess>(arguments);
    EXPECT_TRUE(relay->wait_for_log("redis connected", std::chrono::seconds(5))) << relay->log();
    return relay;
  }

  // Reads rosters until one lists exactly `expected` (tiers closest first, in any order within
  // a tier: a node learns of other nodes' clients in its own order); answers whether one did
  // in time.
  static bool roster_becomes(Player& player, Peers expected,
                             std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::sort(expected.begin(), expected.end(), by_tier);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (sorted(peers_of(player.roster)) != expected || !ranked(peers_of(player.roster))) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      auto frame = player.ws->next_of_type("peers", left);
      if (!frame) return false;
      player.roster = *frame;
    }
    return true;
  }

  static bool by_tier(const std::pair<std::string, int>& a, const std::pair<std::string, int>& b) {
    return std::pair(a.second, a.first) < std::pair(b.second, b.first);
  }
  static Peers sorted(Peers peers) {
    std::sort(peers.begin(), peers.end(), by_tier);
    return peers;
  }
  static bool ranked(const Peers& peers) {
    return std::is_sorted(peers.begin(), peers.end(),
                          [](const auto& a, const auto& b) { return a.second < b.second; });
  }

  std::optional<RedisServer> redis_;
};

}  // namespace quon::relay::testing
