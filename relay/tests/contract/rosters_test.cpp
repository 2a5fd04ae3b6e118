// Rosters over the real relay: office isolation, updates on hello and leave, id ownership.
#include <gmock/gmock.h>

#include "contract/deployments.h"

namespace quon::relay::testing {
namespace {

class Rosters : public OnEveryTopology {};

TEST_P(Rosters, AClientSeesOnlyTheOthersInItsOffice) {
  auto relay = deploy();
  Player a(relay, "a", "OFFICE1");
  EXPECT_TRUE(a.roster_is({}));
  EXPECT_FALSE(a.roster.contains("where"));
  Player c(relay, "c", "OFFICE2");
  Player b(relay, "b", "OFFICE1");
  EXPECT_TRUE(a.next_roster_is({{"b", 0}}));
  EXPECT_EQ(a.roster["peers"][0]["name"], "Name b");
  EXPECT_TRUE(b.roster_is({{"a", 0}}));

  Player d(relay, "d", "OFFICE1");  // on two nodes, beside c and apart from a and b
  EXPECT_TRUE(a.next_roster_is({{"b", 0}, {"d", 0}}));
  EXPECT_TRUE(b.next_roster_is({{"a", 0}, {"d", 0}}));
  EXPECT_TRUE(d.roster_is({{"a", 0}, {"b", 0}}));
  EXPECT_TRUE(c.roster_is({}));
  EXPECT_TRUE(c.stays_quiet());  // nobody it can see came or went
}

TEST_P(Rosters, LeavingUpdatesOnlyThoseWhoSawTheLeaver) {
  auto relay = deploy();
  Player a(relay, "a", "OFFICE1");
  Player b(relay, "b", "OFFICE1");
  Player c(relay, "c", "OFFICE2");
  ASSERT_TRUE(a.next_roster_is({{"b", 0}}));

  b.ws->close();
  EXPECT_TRUE(a.next_roster_is({}));
  EXPECT_TRUE(c.stays_quiet());

  Player d(relay, "d", "OFFICE1");
  c.ws.reset();  // dropped without a close frame
  EXPECT_TRUE(a.next_roster_is({{"d", 0}}));
  EXPECT_TRUE(a.stays_quiet());
}

TEST_P(Rosters, ALaterHelloMovesTheClientBetweenOffices) {
  auto relay = deploy();
  Player a(relay, "a", "OLD1");
  Player c(relay, "c", "NEW1");  // on two nodes, alone in its office on its node
  Player b(relay, "b", "OLD1");
  ASSERT_TRUE(a.next_roster_is({{"b", 0}}));

  a.ws->send(hello("a", "NEW1"));
  EXPECT_TRUE(a.next_roster_is({{"c", 0}}));
  EXPECT_TRUE(b.next_roster_is({}));
  EXPECT_TRUE(c.next_roster_is({{"a", 0}}));

  a.ws->send(hello("a", "NEW1"));  // the same office again: nothing changes for anyone
  EXPECT_TRUE(a.stays_quiet());
  EXPECT_TRUE(c.stays_quiet());
}

TEST_P(Rosters, AnIdLiveOnAnotherConnectionIsRefused) {
  auto relay = deploy();
  Player mate(relay, "mate", "OFFICE1");
  Player owner(relay, "me", "OFFICE1");
  ASSERT_TRUE(owner.roster_is({{"mate", 0}}));
  ASSERT_TRUE(mate.next_roster_is({{"me", 0}}));

  // Another connection says hello with the live id: on every node, in the owner's office or not.
  for (std::size_t node = 0; node < relay.size(); ++node)
    for (const char* office : {"OFFICE1", "ELSEWHERE1"}) {
      SCOPED_TRACE("node " + std::to_string(node) + ", " + office);
      WsClient thief(relay.endpoint_of(node).port);
      thief.send(hello("me", office));
      ASSERT_TRUE(thief.wait_for_close());
      EXPECT_EQ(thief.close_code(), 1008);
      EXPECT_EQ(thief.close_reason(), "id in use");
    }

  mate.ws->send(fwd("me", {{"t", "still-yours"}}));
  const auto delivered = owner.ws->next_of_type("fwd");
  ASSERT_TRUE(delivered.has_value());
  EXPECT_EQ((*delivered)["data"]["t"], "still-yours");
  EXPECT_TRUE(mate.stays_quiet());  // the refused hellos changed no roster

  owner.ws->close();
  EXPECT_TRUE(mate.next_roster_is({}));
  Player again(relay, "me", "OFFICE1");  // free once its connection is gone; on two nodes, on the other node
  EXPECT_TRUE(again.roster_is({{"mate", 0}}));
}

TEST_P(Rosters, AHelloMayNotChangeTheIdOrCarryABadOffice) {
  auto relay = deploy();
  Player a(relay, "a", "OFFICE1");
  a.ws->send(hello("someone-else", "OFFICE1"));
  ASSERT_TRUE(a.ws->wait_for_close());
  EXPECT_EQ(a.ws->close_code(), 1008);
  EXPECT_EQ(a.ws->close_reason(), "id cannot change");

  for (const char* office : {"abc1", "ABC", "ABCDEFGHJK234", "AB CD"}) {
    WsClient bad(relay.endpoint_for_next_client().port);
    bad.send(hello("x", office));
    ASSERT_TRUE(bad.wait_for_close()) << office;
    EXPECT_EQ(bad.close_code(), 1008) << office;
    EXPECT_EQ(bad.close_reason(), "bad office") << office;
  }
}

INSTANTIATE_TEST_SUITE_P(, Rosters, kEveryTopology, topology_name);

}  // namespace
}  // namespace quon::relay::testing
