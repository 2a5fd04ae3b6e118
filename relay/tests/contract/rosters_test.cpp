// Rosters over the real relay: office isolation, updates on hello and leave, id ownership.
#include <gmock/gmock.h>

#include "contract/helpers.h"

namespace quon::relay::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

class Rosters : public ::testing::Test {
 protected:
  RelayProcess relay_;
};

TEST_F(Rosters, AClientSeesOnlyTheOthersInItsOffice) {
  Player a(relay_, "a", "OFFICE1");
  EXPECT_THAT(peers_of(a.roster), IsEmpty());
  EXPECT_FALSE(a.roster.contains("where"));
  Player c(relay_, "c", "OFFICE2");
  Player b(relay_, "b", "OFFICE1");

  EXPECT_THAT(peers_of(a.next_roster()), ElementsAre(Pair("b", 0)));
  EXPECT_EQ(a.roster["peers"][0]["name"], "Name b");
  EXPECT_THAT(peers_of(b.roster), ElementsAre(Pair("a", 0)));
  EXPECT_THAT(peers_of(c.roster), IsEmpty());
  EXPECT_TRUE(c.ws->stays_quiet());  // nobody it can see came or went
}

TEST_F(Rosters, LeavingUpdatesOnlyThoseWhoSawTheLeaver) {
  Player a(relay_, "a", "OFFICE1");
  Player b(relay_, "b", "OFFICE1");
  Player c(relay_, "c", "OFFICE2");
  a.next_roster();

  b.ws->close();
  EXPECT_THAT(peers_of(a.next_roster()), IsEmpty());
  EXPECT_TRUE(c.ws->stays_quiet());

  Player d(relay_, "d", "OFFICE1");
  c.ws.reset();  // dropped without a close frame
  EXPECT_THAT(peers_of(a.next_roster()), ElementsAre(Pair("d", 0)));
  EXPECT_TRUE(a.ws->stays_quiet());
}

TEST_F(Rosters, ALaterHelloMovesTheClientBetweenOffices) {
  Player a(relay_, "a", "OLD1");
  Player b(relay_, "b", "OLD1");
  Player c(relay_, "c", "NEW1");
  a.next_roster();

  a.ws->send(hello("a", "NEW1"));
  EXPECT_THAT(peers_of(a.next_roster()), ElementsAre(Pair("c", 0)));
  EXPECT_THAT(peers_of(b.next_roster()), IsEmpty());
  EXPECT_THAT(peers_of(c.next_roster()), ElementsAre(Pair("a", 0)));

  a.ws->send(hello("a", "NEW1"));  // the same office again: nothing changes for anyone
  EXPECT_TRUE(a.ws->stays_quiet());
  EXPECT_TRUE(c.ws->stays_quiet());
}

TEST_F(Rosters, AnIdLiveOnAnotherConnectionIsRefused) {
  Player owner(relay_, "me", "OFFICE1");
  Player mate(relay_, "mate", "OFFICE1");
  owner.next_roster();

  WsClient thief(relay_.port());
  thief.send(hello("me", "OFFICE1"));
  ASSERT_TRUE(thief.wait_for_close());
  EXPECT_EQ(thief.close_code(), 1008);
  EXPECT_EQ(thief.close_reason(), "id in use");

  mate.ws->send(fwd("me", {{"t", "still-yours"}}));
  const auto delivered = owner.ws->next_of_type("fwd");
  ASSERT_TRUE(delivered.has_value());
  EXPECT_EQ((*delivered)["data"]["t"], "still-yours");
  EXPECT_TRUE(mate.ws->stays_quiet());  // the refused hello changed no roster

  owner.ws->close();
  mate.next_roster();
  Player again(relay_, "me", "OFFICE1");  // free once its connection is gone
  EXPECT_THAT(peers_of(again.roster), ElementsAre(Pair("mate", 0)));
}

TEST_F(Rosters, AHelloMayNotChangeTheIdOrCarryABadOffice) {
  Player a(relay_, "a", "OFFICE1");
  a.ws->send(hello("someone-else", "OFFICE1"));
  ASSERT_TRUE(a.ws->wait_for_close());
  EXPECT_EQ(a.ws->close_code(), 1008);
  EXPECT_EQ(a.ws->close_reason(), "id cannot change");

  for (const char* office : {"abc1", "ABC", "ABCDEFGHJK234", "AB CD"}) {
    WsClient bad(relay_.port());
    bad.send(hello("x", office));
    ASSERT_TRUE(bad.wait_for_close()) << office;
    EXPECT_EQ(bad.close_code(), 1008) << office;
    EXPECT_EQ(bad.close_reason(), "bad office") << office;
  }
}

}  // namespace
}  // namespace quon::relay::testing
