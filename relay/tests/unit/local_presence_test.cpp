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

  LocalPresence presence_{{.roster_interval = {}}};  // unpaced: every change is told at once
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

// A busy office used to send every member a full roster on every change.
TEST(LocalPresencePacing, ChangesWithinTheIntervalReachAMemberAsOneCurrentRoster) {
  using namespace std::chrono_literals;
  LocalPresence::Clock::time_point now{};
  LocalPresence presence({kMaxNearbyPeers, 500ms}, [&] { return now; });
  RecordingClient a, b, c, d;
  const auto t0 = now;
  ASSERT_EQ(presence.join(1, a, member("a", "OFF1")), Presence::Admission::Admitted);
  ASSERT_EQ(presence.join(2, b, member("b", "OFF1")), Presence::Admission::Admitted);
  EXPECT_THAT(b.last_peer_ids(), ElementsAre("a")) << "a first roster goes out at once";
  ASSERT_EQ(presence.join(3, c, member("c", "OFF1")), Presence::Admission::Admitted);
  auto renamed = member("c", "OFF1");
  renamed.name = "Carol";
  presence.update(3, renamed);
  ASSERT_EQ(presence.join(4, d, member("d", "OFF1")), Presence::Admission::Admitted);
  presence.leave(4);

  EXPECT_EQ(a.rosters.size(), 1u);
  EXPECT_EQ(presence.next_roster_due(), t0 + 500ms);
  now = t0 + 499ms;
  presence.send_due_rosters(now, 100);
  EXPECT_EQ(a.rosters.size(), 1u);

  now = t0 + 500ms;
  presence.send_due_rosters(now, 1);
  EXPECT_EQ(a.rosters.size() + b.rosters.size(), 3u) << "one roster per call, as asked";
  presence.send_due_rosters(now, 100);
  ASSERT_EQ(a.rosters.size(), 2u);
  EXPECT_THAT(a.last_peer_ids(), ElementsAre("b", "c"));
  EXPECT_EQ(a.rosters.back().peers.at(1).name, "Carol");
  EXPECT_THAT(b.last_peer_ids(), ElementsAre("a", "c"));
  EXPECT_EQ(presence.next_roster_due(), std::nullopt);

  // A change that is undone within the interval sends nothing.
  now = t0 + 700ms;
  ASSERT_EQ(presence.join(5, d, member("d", "OFF1")), Presence::Admission::Admitted);
  presence.leave(5);
  now = t0 + 1s;
  presence.send_due_rosters(now, 100);
  EXPECT_EQ(a.rosters.size(), 2u);
  EXPECT_EQ(b.rosters.size(), 2u);
}

// One change in a large office must not build every member's roster in one go.
TEST(LocalPresencePacing, RostersBeyondTheAtOnceLimitAreDueAtOnceAndSentLater) {
  using namespace std::chrono_literals;
  LocalPresence::Clock::time_point now{};
  LocalPresence presence({.roster_interval = 500ms, .rosters_at_once = 3}, [&] { return now; });
  RecordingClient clients[4];
  for (ConnId conn = 1; conn <= 4; ++conn) {
    now += 1s;  // each join finds every interval over
    ASSERT_EQ(presence.join(conn, clients[conn - 1], member("m" + std::to_string(conn), "OFF1")),
              Presence::Admission::Admitted);
  }
  // The fourth join changed four rosters: three went out, one waits for the next turn.
  const auto told = [&] {
    return std::count_if(std::begin(clients), std::end(clients),
                         [](const RecordingClient& client) { return client.last_peer_ids().size() == 3; });
  };
  EXPECT_EQ(told(), 3);
  EXPECT_EQ(presence.next_roster_due(), now);
  presence.send_due_rosters(now, 100);
  EXPECT_EQ(told(), 4);
  EXPECT_EQ(presence.next_roster_due(), std::nullopt);
}

}  // namespace
}  // namespace quon::relay
