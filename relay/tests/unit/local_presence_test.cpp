#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "presence/local_presence.h"
#include "support/recording_client.h"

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
    ASSERT_EQ(presence_.join(conn, client, std::move(m)), Presence::Admission::Admitted);
  }

  LocalPresence presence_;
  RecordingClient a_, b_, c_;
};

TEST_F(LocalPresenceTest, JoinTellsTheJoinerAndOnlyItsOffice) {
  join(1, a_, member("a", "OFF1"));
  join(2, c_, member("c", "OFF2"));
  join(3, b_, member("b", "OFF1"));

  EXPECT_EQ(a_.rosters.size(), 2u);  // alone, then with b
  EXPECT_THAT(a_.last_peer_ids(), ElementsAre("b"));
  EXPECT_THAT(b_.last_peer_ids(), ElementsAre("a"));
  ASSERT_EQ(c_.rosters.size(), 1u);  // only its own, empty, roster
  EXPECT_THAT(c_.last_peer_ids(), IsEmpty());
}

TEST_F(LocalPresenceTest, HelloWithoutChangeSendsNothingAndANameChangeOnlyToOthers) {
  join(1, a_, member("a", "OFF1"));
  join(2, b_, member("b", "OFF1"));
  const auto a_before = a_.rosters.size();
  const auto b_before = b_.rosters.size();

  presence_.update(1, member("a", "OFF1"));
  EXPECT_EQ(a_.rosters.size(), a_before);
  EXPECT_EQ(b_.rosters.size(), b_before);

  auto renamed = member("a", "OFF1");
  renamed.name = "Alice";
  presence_.update(1, renamed);
  EXPECT_EQ(a_.rosters.size(), a_before);
  ASSERT_EQ(b_.rosters.size(), b_before + 1);
  EXPECT_EQ(b_.rosters.back().peers.at(0).name, "Alice");
}

TEST_F(LocalPresenceTest, AnIdIsHeldByOneConnectionUntilItLeaves) {
  join(1, a_, member("same", "OFF1"));
  EXPECT_EQ(presence_.join(2, b_, member("same", "OFF1")), Presence::Admission::IdInUse);
  EXPECT_THAT(b_.rosters, IsEmpty());
  presence_.leave(1);
  EXPECT_EQ(presence_.join(2, b_, member("same", "OFF1")), Presence::Admission::Admitted);
}

TEST_F(LocalPresenceTest, RoutesOnlyToPeersInTheSendersRoster) {
  join(1, a_, member("a", "OFF1"));
  join(2, b_, member("b", "OFF1"));
  join(3, c_, member("c", "OFF2"));

  EXPECT_TRUE(presence_.route(1, "b", frame("to b")));
  EXPECT_FALSE(presence_.route(1, "c", frame("to c")));
  EXPECT_FALSE(presence_.route(1, "a", frame("to self")));
  EXPECT_FALSE(presence_.route(1, "nobody", frame("to nobody")));
  EXPECT_THAT(b_.frames, ElementsAre("to b"));
  EXPECT_THAT(c_.frames, IsEmpty());
  EXPECT_THAT(a_.frames, IsEmpty());

  presence_.update(2, member("b", "OFF2"));  // b moves to c's office
  EXPECT_FALSE(presence_.route(1, "b", frame("late")));
  EXPECT_TRUE(presence_.route(3, "b", frame("from c")));
  EXPECT_THAT(b_.frames, ElementsAre("to b", "from c"));
}

TEST_F(LocalPresenceTest, LeavingUpdatesThoseWhoSawTheMember) {
  join(1, a_, member("a", "OFF1"));
  join(2, b_, member("b", "OFF1"));
  join(3, c_, member("c", "OFF2"));
  const auto c_before = c_.rosters.size();

  presence_.leave(2);
  EXPECT_THAT(a_.last_peer_ids(), IsEmpty());
  EXPECT_EQ(c_.rosters.size(), c_before);
  EXPECT_FALSE(presence_.route(1, "b", frame("gone")));
  presence_.leave(2);  // twice is harmless
}

TEST_F(LocalPresenceTest, NearbyBringsInPlayersOfTheAreaAndNamesIt) {
  join(1, a_, member("a", "OFF1", false, kLyon));
  join(2, b_, member("b", "OFF2", true, kLyon));
  EXPECT_THAT(a_.last_peer_ids(), IsEmpty());
  EXPECT_EQ(a_.rosters.back().where, std::nullopt);

  presence_.update(1, member("a", "OFF1", true, kLyon));
  EXPECT_THAT(a_.last_peer_ids(), ElementsAre("b"));
  EXPECT_EQ(a_.rosters.back().peers.at(0).tier, kCityTier);
  EXPECT_EQ(a_.rosters.back().where, "Lyon");
  EXPECT_THAT(b_.last_peer_ids(), ElementsAre("a"));

  presence_.update(2, member("b", "OFF2", false, kLyon));
  EXPECT_THAT(a_.last_peer_ids(), IsEmpty());
  EXPECT_EQ(a_.rosters.back().where, "Lyon");
  EXPECT_EQ(b_.rosters.back().where, std::nullopt);
}

}  // namespace
}  // namespace quon::relay
