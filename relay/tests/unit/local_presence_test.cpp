#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "presence/local_presence.hpp"
#include "support/recording_client.hpp"

namespace quon::relay {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::RecordingClient;

const Location kLyon{"Lyon", "ARA", "France"};

Member member(const std::string& id, const std::string& office, bool nearby = false, Location location = {}) {
  return {id, "name-" + id, office, nearby, std::move(location)};
}

SharedFrame frame(const std::string& text) { return std::make_shared<const std::string>(text); }

class LocalPresenceTest : public ::testing::Test {
 protected:
  void join(ConnId conn, RecordingClient& client, Member m) {
    ASSERT_EQ(presence.join(conn, client, std::move(m)), Presence::Admission::admitted);
  }

  LocalPresence presence;
  RecordingClient a, b, c;
};

TEST_F(LocalPresenceTest, JoinTellsTheJoinerAndOnlyItsOffice) {
  join(1, a, member("a", "OFF1"));
  join(2, c, member("c", "OFF2"));
  join(3, b, member("b", "OFF1"));

  EXPECT_EQ(a.rosters.size(), 2u);  // alone, then with b
  EXPECT_THAT(a.lastPeerIds(), ElementsAre("b"));
  EXPECT_THAT(b.lastPeerIds(), ElementsAre("a"));
  ASSERT_EQ(c.rosters.size(), 1u);  // only its own, empty, roster
  EXPECT_THAT(c.lastPeerIds(), IsEmpty());
}

TEST_F(LocalPresenceTest, HelloWithoutChangeSendsNothingAndANameChangeOnlyToOthers) {
  join(1, a, member("a", "OFF1"));
  join(2, b, member("b", "OFF1"));
  const auto aBefore = a.rosters.size();
  const auto bBefore = b.rosters.size();

  presence.update(1, member("a", "OFF1"));
  EXPECT_EQ(a.rosters.size(), aBefore);
  EXPECT_EQ(b.rosters.size(), bBefore);

  auto renamed = member("a", "OFF1");
  renamed.name = "Alice";
  presence.update(1, renamed);
  EXPECT_EQ(a.rosters.size(), aBefore);
  ASSERT_EQ(b.rosters.size(), bBefore + 1);
  EXPECT_EQ(b.rosters.back().peers.at(0).name, "Alice");
}

TEST_F(LocalPresenceTest, AnIdIsHeldByOneConnectionUntilItLeaves) {
  join(1, a, member("same", "OFF1"));
  EXPECT_EQ(presence.join(2, b, member("same", "OFF1")), Presence::Admission::idInUse);
  EXPECT_THAT(b.rosters, IsEmpty());
  presence.leave(1);
  EXPECT_EQ(presence.join(2, b, member("same", "OFF1")), Presence::Admission::admitted);
}

TEST_F(LocalPresenceTest, RoutesOnlyToPeersInTheSendersRoster) {
  join(1, a, member("a", "OFF1"));
  join(2, b, member("b", "OFF1"));
  join(3, c, member("c", "OFF2"));

  EXPECT_TRUE(presence.route(1, "b", frame("to b")));
  EXPECT_FALSE(presence.route(1, "c", frame("to c")));
  EXPECT_FALSE(presence.route(1, "a", frame("to self")));
  EXPECT_FALSE(presence.route(1, "nobody", frame("to nobody")));
  EXPECT_THAT(b.frames, ElementsAre("to b"));
  EXPECT_THAT(c.frames, IsEmpty());
  EXPECT_THAT(a.frames, IsEmpty());

  presence.update(2, member("b", "OFF2"));  // b moves to c's office
  EXPECT_FALSE(presence.route(1, "b", frame("late")));
  EXPECT_TRUE(presence.route(3, "b", frame("from c")));
  EXPECT_THAT(b.frames, ElementsAre("to b", "from c"));
}

TEST_F(LocalPresenceTest, LeavingUpdatesThoseWhoSawTheMember) {
  join(1, a, member("a", "OFF1"));
  join(2, b, member("b", "OFF1"));
  join(3, c, member("c", "OFF2"));
  const auto cBefore = c.rosters.size();

  presence.leave(2);
  EXPECT_THAT(a.lastPeerIds(), IsEmpty());
  EXPECT_EQ(c.rosters.size(), cBefore);
  EXPECT_FALSE(presence.route(1, "b", frame("gone")));
  presence.leave(2);  // twice is harmless
}

TEST_F(LocalPresenceTest, NearbyBringsInPlayersOfTheAreaAndNamesIt) {
  join(1, a, member("a", "OFF1", false, kLyon));
  join(2, b, member("b", "OFF2", true, kLyon));
  EXPECT_THAT(a.lastPeerIds(), IsEmpty());
  EXPECT_EQ(a.rosters.back().where, std::nullopt);

  presence.update(1, member("a", "OFF1", true, kLyon));
  EXPECT_THAT(a.lastPeerIds(), ElementsAre("b"));
  EXPECT_EQ(a.rosters.back().peers.at(0).tier, kCityTier);
  EXPECT_EQ(a.rosters.back().where, "Lyon");
  EXPECT_THAT(b.lastPeerIds(), ElementsAre("a"));

  presence.update(2, member("b", "OFF2", false, kLyon));
  EXPECT_THAT(a.lastPeerIds(), IsEmpty());
  EXPECT_EQ(a.rosters.back().where, "Lyon");
  EXPECT_EQ(b.rosters.back().where, std::nullopt);
}

}  // namespace
}  // namespace quon::relay
