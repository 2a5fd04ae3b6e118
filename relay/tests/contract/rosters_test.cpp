// Rosters over the real relay: office isolation, updates on hello and leave, id ownership.
#include <gmock/gmock.h>

#include "contract/helpers.hpp"

namespace quon::relay::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

class Rosters : public ::testing::Test {
 protected:
  RelayProcess relay;
};

TEST_F(Rosters, AClientSeesOnlyTheOthersInItsOffice) {
  Player a(relay, "a", "OFFICE1");
  EXPECT_THAT(peersOf(a.roster), IsEmpty());
  EXPECT_FALSE(a.roster.contains("where"));
  Player c(relay, "c", "OFFICE2");
  Player b(relay, "b", "OFFICE1");

  EXPECT_THAT(peersOf(a.nextRoster()), ElementsAre(Pair("b", 0)));
  EXPECT_EQ(a.roster["peers"][0]["name"], "Name b");
  EXPECT_THAT(peersOf(b.roster), ElementsAre(Pair("a", 0)));
  EXPECT_THAT(peersOf(c.roster), IsEmpty());
  EXPECT_TRUE(c.ws->staysQuiet());  // nobody it can see came or went
}

TEST_F(Rosters, LeavingUpdatesOnlyThoseWhoSawTheLeaver) {
  Player a(relay, "a", "OFFICE1");
  Player b(relay, "b", "OFFICE1");
  Player c(relay, "c", "OFFICE2");
  a.nextRoster();

  b.ws->close();
  EXPECT_THAT(peersOf(a.nextRoster()), IsEmpty());
  EXPECT_TRUE(c.ws->staysQuiet());

  Player d(relay, "d", "OFFICE1");
  c.ws.reset();  // dropped without a close frame
  EXPECT_THAT(peersOf(a.nextRoster()), ElementsAre(Pair("d", 0)));
  EXPECT_TRUE(a.ws->staysQuiet());
}

TEST_F(Rosters, ALaterHelloMovesTheClientBetweenOffices) {
  Player a(relay, "a", "OLD1");
  Player b(relay, "b", "OLD1");
  Player c(relay, "c", "NEW1");
  a.nextRoster();

  a.ws->send(hello("a", "NEW1"));
  EXPECT_THAT(peersOf(a.nextRoster()), ElementsAre(Pair("c", 0)));
  EXPECT_THAT(peersOf(b.nextRoster()), IsEmpty());
  EXPECT_THAT(peersOf(c.nextRoster()), ElementsAre(Pair("a", 0)));

  a.ws->send(hello("a", "NEW1"));  // the same office again: nothing changes for anyone
  EXPECT_TRUE(a.ws->staysQuiet());
  EXPECT_TRUE(c.ws->staysQuiet());
}

TEST_F(Rosters, AnIdLiveOnAnotherConnectionIsRefused) {
  Player owner(relay, "me", "OFFICE1");
  Player mate(relay, "mate", "OFFICE1");
  owner.nextRoster();

  WsClient thief(relay.port());
  thief.send(hello("me", "OFFICE1"));
  ASSERT_TRUE(thief.waitForClose());
  EXPECT_EQ(thief.closeCode(), 1008);
  EXPECT_EQ(thief.closeReason(), "id in use");

  mate.ws->send(fwd("me", {{"t", "still-yours"}}));
  const auto delivered = owner.ws->nextOfType("fwd");
  ASSERT_TRUE(delivered.has_value());
  EXPECT_EQ((*delivered)["data"]["t"], "still-yours");
  EXPECT_TRUE(mate.ws->staysQuiet());  // the refused hello changed no roster

  owner.ws->close();
  mate.nextRoster();
  Player again(relay, "me", "OFFICE1");  // free once its connection is gone
  EXPECT_THAT(peersOf(again.roster), ElementsAre(Pair("mate", 0)));
}

TEST_F(Rosters, AHelloMayNotChangeTheIdOrCarryABadOffice) {
  Player a(relay, "a", "OFFICE1");
  a.ws->send(hello("someone-else", "OFFICE1"));
  ASSERT_TRUE(a.ws->waitForClose());
  EXPECT_EQ(a.ws->closeCode(), 1008);
  EXPECT_EQ(a.ws->closeReason(), "id cannot change");

  for (const char* office : {"abc1", "ABC", "ABCDEFGHJK234", "AB CD"}) {
    WsClient bad(relay.port());
    bad.send(hello("x", office));
    ASSERT_TRUE(bad.waitForClose()) << office;
    EXPECT_EQ(bad.closeCode(), 1008) << office;
    EXPECT_EQ(bad.closeReason(), "bad office") << office;
  }
}

}  // namespace
}  // namespace quon::relay::testing
