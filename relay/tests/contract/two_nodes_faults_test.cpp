// Two relay nodes when one of them dies, or Redis goes away and comes back.
#include <gmock/gmock.h>

#include "contract/two_nodes.h"

namespace quon::relay::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(TwoNodes, AKilledNodesClientsLeaveTheOtherNodesRostersWithin15Seconds) {
  auto east = node("east");
  auto west = node("west");
  Player doomed(*east, "doomed", "OFFICE1");
  Player survivor(*west, "survivor", "OFFICE1");
  ASSERT_TRUE(roster_becomes(survivor, {{"doomed", 0}}));

  const auto killed_at = std::chrono::steady_clock::now();
  east->kill_now();
  EXPECT_TRUE(roster_becomes(survivor, {}, 15s));
  EXPECT_LT(std::chrono::steady_clock::now() - killed_at, 15s);

  // Its id is free again once its claim lapses.
  Player back(*west, "doomed", "OFFICE1");
  EXPECT_TRUE(roster_becomes(back, {{"survivor", 0}}));
}

TEST_F(TwoNodes, WithoutRedisANodeServesItsOwnClientsAndSharesAgainWhenItIsBack) {
  auto east = node("east");
  auto west = node("west");
  Player a1(*east, "a1", "OFFICE1");
  Player a2(*east, "a2", "OFFICE1");
  Player b(*west, "b", "OFFICE1");
  ASSERT_TRUE(roster_becomes(b, {{"a1", 0}, {"a2", 0}}));

  redis_->stop();
  ASSERT_TRUE(east->wait_for_log("redis lost", 5s)) << east->log();
  EXPECT_TRUE(roster_becomes(b, {}));  // the other node's clients cannot be reached now
  a1.ws->send(fwd("a2", {{"t", "still here"}}));
  const auto local = a2.ws->next_of_type("fwd");
  ASSERT_TRUE(local.has_value());
  EXPECT_EQ((*local)["data"]["t"], "still here");
  Player a3(*east, "a3", "OFFICE1");  // joins while Redis is away

  redis_->start();  // empty: everything is written again
  EXPECT_TRUE(roster_becomes(b, {{"a1", 0}, {"a2", 0}, {"a3", 0}}, 10s));
  EXPECT_TRUE(roster_becomes(a3, {{"a1", 0}, {"a2", 0}, {"b", 0}}, 10s));
  b.ws->send(fwd("a3", {{"t", "across again"}}));
  const auto across = a3.ws->next_of_type("fwd");
  ASSERT_TRUE(across.has_value());
  EXPECT_EQ((*across)["from"], "b");
  // The outage was logged once per node, not once per retry.
  const std::string log = east->log();
  EXPECT_EQ(log.find("redis lost"), log.rfind("redis lost"));
  EXPECT_EQ(log.find("unreachable"), std::string::npos);
}

TEST_F(TwoNodes, AnIdTakenOnTwoNodesDuringAnOutageIsKeptByOneOnly) {
  auto east = node("east");
  auto west = node("west");
  Player mate(*west, "mate", "OFFICE1");
  redis_->stop();
  ASSERT_TRUE(east->wait_for_log("redis lost", 5s));
  ASSERT_TRUE(west->wait_for_log("redis lost", 5s));
  // Neither node can tell the other, so both admit the same id.
  Player first(*east, "twin", "OFFICE1");
  Player second(*west, "twin", "OFFICE1");

  redis_->start();
  const bool first_closed = first.ws->wait_for_close(10s);
  const bool second_closed = !first_closed && second.ws->wait_for_close(5s);
  ASSERT_TRUE(first_closed || second_closed);
  WsClient& loser = first_closed ? *first.ws : *second.ws;
  Player& winner = first_closed ? second : first;
  EXPECT_EQ(loser.close_code(), 1008);
  EXPECT_EQ(loser.close_reason(), "id in use");
  EXPECT_TRUE(roster_becomes(mate, {{"twin", 0}}, 10s));
  mate.ws->send(fwd("twin", {{"t", "which one"}}));
  EXPECT_TRUE(winner.ws->next_of_type("fwd", 5s).has_value());
}

}  // namespace
}  // namespace quon::relay::testing
