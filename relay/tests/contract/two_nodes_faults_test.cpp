// Two relay nodes when one of them dies, or Redis goes away and comes back.
#include <gmock/gmock.h>

#include "contract/deployments.h"

namespace quon::relay::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(TwoNodes, AKilledNodesClientsLeaveTheOtherNodesRostersWithin15Seconds) {
  auto relay = deploy();
  Player doomed(relay.endpoint_of(0), "doomed", "OFFICE1");
  Player survivor(relay.endpoint_of(1), "survivor", "OFFICE1");
  ASSERT_TRUE(survivor.roster_is({{"doomed", 0}}));

  const auto killed_at = std::chrono::steady_clock::now();
  relay.process(0).kill_now();
  EXPECT_TRUE(survivor.next_roster_is({}, 15s));
  EXPECT_LT(std::chrono::steady_clock::now() - killed_at, 15s);

  // Its id is free again once its claim lapses.
  Player back(relay.endpoint_of(1), "doomed", "OFFICE1");
  EXPECT_TRUE(back.roster_is({{"survivor", 0}}));
}

TEST_F(TwoNodes, WithoutRedisANodeServesItsOwnClientsAndSharesAgainWhenItIsBack) {
  auto relay = deploy();
  const auto east = relay.endpoint_of(0);
  const auto west = relay.endpoint_of(1);
  Player a1(east, "a1", "OFFICE1");
  Player a2(east, "a2", "OFFICE1");
  Player b(west, "b", "OFFICE1");
  ASSERT_TRUE(b.roster_is({{"a1", 0}, {"a2", 0}}));

  relay.redis().stop();
  ASSERT_TRUE(relay.process(0).wait_for_log("redis lost", 5s)) << relay.process(0).log();
  EXPECT_TRUE(b.next_roster_is({}));  // the other node's clients cannot be reached now
  a1.ws->send(fwd("a2", {{"t", "still here"}}));
  const auto local = a2.ws->next_of_type("fwd");
  ASSERT_TRUE(local.has_value());
  EXPECT_EQ((*local)["data"]["t"], "still here");
  Player a3(east, "a3", "OFFICE1");  // joins while Redis is away

  relay.redis().start();  // empty: everything is written again
  EXPECT_TRUE(b.next_roster_is({{"a1", 0}, {"a2", 0}, {"a3", 0}}, 10s));
  EXPECT_TRUE(a3.roster_is({{"a1", 0}, {"a2", 0}, {"b", 0}}, 10s));
  b.ws->send(fwd("a3", {{"t", "across again"}}));
  const auto across = a3.ws->next_of_type("fwd");
  ASSERT_TRUE(across.has_value());
  EXPECT_EQ((*across)["from"], "b");
  // The outage was logged once per node, not once per retry.
  const std::string log = relay.process(0).log();
  EXPECT_EQ(log.find("redis lost"), log.rfind("redis lost"));
  EXPECT_EQ(log.find("unreachable"), std::string::npos);
}

TEST_F(TwoNodes, AnIdTakenOnTwoNodesDuringAnOutageIsKeptByOneOnly) {
  auto relay = deploy();
  Player mate(relay.endpoint_of(1), "mate", "OFFICE1");
  relay.redis().stop();
  ASSERT_TRUE(relay.process(0).wait_for_log("redis lost", 5s));
  ASSERT_TRUE(relay.process(1).wait_for_log("redis lost", 5s));
  // Neither node can tell the other, so both admit the same id.
  Player first(relay.endpoint_of(0), "twin", "OFFICE1");
  Player second(relay.endpoint_of(1), "twin", "OFFICE1");

  relay.redis().start();
  const bool first_closed = first.ws->wait_for_close(10s);
  const bool second_closed = !first_closed && second.ws->wait_for_close(5s);
  ASSERT_TRUE(first_closed || second_closed);
  WsClient& loser = first_closed ? *first.ws : *second.ws;
  Player& winner = first_closed ? second : first;
  EXPECT_EQ(loser.close_code(), 1008);
  EXPECT_EQ(loser.close_reason(), "id in use");
  EXPECT_TRUE(mate.roster_is({{"twin", 0}}, 10s));
  mate.ws->send(fwd("twin", {{"t", "which one"}}));
  EXPECT_TRUE(winner.ws->next_of_type("fwd", 5s).has_value());
}

}  // namespace
}  // namespace quon::relay::testing
