// RedisPresence against a scripted link: claims, announcements that cross, snapshots that race
// departures, forwarding to other nodes, and losing Redis.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

#include "presence/redis_presence.h"
#include "support/recording_client.h"

namespace quon::relay {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::RecordingClient;

// Records commands; the test answers them in order.
class ScriptedLink final : public RedisLink {
 public:
  struct Sent {
    std::vector<std::string> arguments;
    ReplyHandler on_reply;
  };

  void command(std::vector<std::string> arguments, ReplyHandler on_reply) override {
    if (!up) {
      if (on_reply) on_reply({RedisReply::Type::Error, "down", 0, {}});
      return;
    }
    sent.push_back({std::move(arguments), std::move(on_reply)});
  }
  void subscribe(const std::string& channel) override {
    channels.insert(channel);
    newly_subscribed.push_back(channel);
  }
  void unsubscribe(const std::string& channel) override { channels.erase(channel); }
  bool connected() const override { return up; }

  // Answers every command waiting whose name is `name` with `reply`.
  void answer_all(const std::string& name, const RedisReply& reply) {
    std::vector<ReplyHandler> handlers;
    for (auto& command : sent)
      if (command.arguments.at(0) == name && command.on_reply)
        handlers.push_back(std::exchange(command.on_reply, {}));
    for (auto& handler : handlers) handler(reply);
  }
  // The arguments of every command named `name` sent so far.
  std::vector<std::vector<std::string>> named(const std::string& name) const {
    std::vector<std::vector<std::string>> out;
    for (const auto& command : sent)
      if (command.arguments.at(0) == name) out.push_back(command.arguments);
    return out;
  }

  bool up = true;
  std::deque<Sent> sent;
  std::set<std::string> channels;
  std::vector<std::string> newly_subscribed;
};

RedisReply integer(long long value) { return {RedisReply::Type::Integer, {}, value, {}}; }
RedisReply text(std::string value) { return {RedisReply::Type::String, std::move(value), 0, {}}; }

const Location kLyon{"Lyon", "ARA", "France"};

// An announcement of node "n2"'s member, as that node would write it.
std::string body(const std::string& id, const std::string& office, bool nearby = false, Location where = {}) {
  return R"({"i":")" + id + R"(","n":"name-)" + id + R"(","o":")" + office + R"(","y":)" +
         (nearby ? "true" : "false") + R"(,"c":")" + where.city + R"(","r":")" + where.region + R"(","k":")" +
         where.country + R"("})";
}

class RedisPresenceTest : public ::testing::Test {
 protected:
  RedisPresenceTest() { presence_.attach(link_); }

  // A client of this node, its claim granted and the hashes of its channels read (empty).
  void join(ConnId conn, RecordingClient& client, Member member) {
    ASSERT_EQ(presence_.join(conn, client, std::move(member)), Presence::Admission::Admitted);
    link_.answer_all("EVAL", integer(1));
    read_hashes({});
  }

  // Confirms the subscriptions made since the last call and answers their hash reads.
  void read_hashes(const RedisReply& contents) {
    for (const auto& channel : std::exchange(link_.newly_subscribed, {})) presence_.on_subscribed(channel);
    link_.answer_all("HGETALL", contents);
  }

  void put(const std::string& channel, const std::string& conn, int version, const std::string& member) {
    presence_.on_message(channel, "P n2 " + conn + " " + std::to_string(version) + " " + member);
  }
  void del(const std::string& channel, const std::string& conn, int version) {
    presence_.on_message(channel, "D n2 " + conn + " " + std::to_string(version));
  }

  ScriptedLink link_;
  RedisPresence presence_{"n1", {.roster_interval = {}}};
  RecordingClient viewer_;
};

TEST_F(RedisPresenceTest, AClientIsListedOnlyOnceItsClaimIsGranted) {
  ASSERT_EQ(presence_.join(1, viewer_, {"me", "Me", "OFF1", false, {}}), Presence::Admission::Admitted);
  EXPECT_THAT(viewer_.rosters, IsEmpty());
  EXPECT_THAT(link_.named("HSET"), IsEmpty());

  link_.answer_all("EVAL", integer(1));
  EXPECT_THAT(viewer_.rosters, IsEmpty());  // not before the office's other members are known
  RedisReply office{RedisReply::Type::Array, {}, 0, {}};
  office.elements = {text("n2 4"), text("1 " + body("mate", "OFF1"))};
  read_hashes(office);
  ASSERT_EQ(viewer_.rosters.size(), 1u);
  EXPECT_THAT(viewer_.last_peer_ids(), ElementsAre("mate"));
  EXPECT_THAT(link_.named("HSET"),
              ElementsAre(ElementsAre("HSET", "quon:office:{OFF1}", "n1 1", ::testing::_)));
  EXPECT_TRUE(link_.channels.contains("quon:office:{OFF1}"));
  EXPECT_TRUE(link_.channels.contains("quon:node:{n1}"));
}

TEST_F(RedisPresenceTest, AClaimHeldByAnotherNodeEvictsWithoutListing) {
  RecordingClient mate;
  join(1, mate, {"mate", "Mate", "OFF1", false, {}});
  ASSERT_EQ(presence_.join(2, viewer_, {"taken", "T", "OFF1", false, {}}), Presence::Admission::Admitted);
  link_.answer_all("EVAL", integer(0));

  EXPECT_THAT(viewer_.evictions, ElementsAre("id in use"));
  EXPECT_THAT(viewer_.rosters, IsEmpty());
  EXPECT_EQ(mate.rosters.size(), 1u);  // never saw it come or go
  presence_.leave(2);                  // the connection ends afterwards: nothing more happens
  EXPECT_EQ(mate.rosters.size(), 1u);
}

struct CrossingCase {
  const char* name;
  bool put_first;
};

void PrintTo(const CrossingCase& c, std::ostream* out) { *out << c.name; }

class Crossing : public RedisPresenceTest, public ::testing::WithParamInterface<CrossingCase> {};

// A member moving from an office to a nearby area is announced on both channels with one
// version; whichever arrives first, it ends up listed.
TEST_P(Crossing, AMoveAnnouncedOnTwoChannelsEndsListedInEitherOrder) {
  join(1, viewer_, {"viewer", "V", "OFF1", true, kLyon});
  put("quon:office:{OFF1}", "7", 1, body("mover", "OFF1"));
  EXPECT_THAT(viewer_.last_peer_ids(), ElementsAre("mover"));

  if (GetParam().put_first) {
    put("quon:area:{France}", "7", 2, body("mover", "OFF2", true, kLyon));
    del("quon:office:{OFF1}", "7", 2);
  } else {
    del("quon:office:{OFF1}", "7", 2);
    put("quon:area:{France}", "7", 2, body("mover", "OFF2", true, kLyon));
  }
  ASSERT_THAT(viewer_.last_peer_ids(), ElementsAre("mover"));
  EXPECT_EQ(viewer_.rosters.back().peers.at(0).tier, kCityTier);

  del("quon:area:{France}", "7", 3);  // it leaves
  EXPECT_THAT(viewer_.last_peer_ids(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Orders, Crossing,
                         ::testing::Values(CrossingCase{"PutFirst", true},
                                           CrossingCase{"DeleteFirst", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RedisPresenceTest, AHashReadThatCrossedADepartureDoesNotBringTheMemberBack) {
  join(1, viewer_, {"viewer", "V", "OFF1", false, {}});
  presence_.on_subscribed("quon:office:{OFF1}");  // read again, as after a reconnect

  put("quon:office:{OFF1}", "7", 1, body("ghost", "OFF1"));
  del("quon:office:{OFF1}", "7", 2);
  RedisReply snapshot{RedisReply::Type::Array, {}, 0, {}};
  snapshot.elements = {text("n2 7"), text("1 " + body("ghost", "OFF1")), text("n2 8"),
                       text("4 " + body("other", "OFF1"))};
  link_.answer_all("HGETALL", snapshot);

  EXPECT_THAT(viewer_.last_peer_ids(), ElementsAre("other"));
}

TEST_F(RedisPresenceTest, AnotherNodesMemberIsForgottenOnceNoClientHereWatchesItsOffice) {
  join(1, viewer_, {"viewer", "V", "OFF1", false, {}});
  put("quon:office:{OFF1}", "7", 1, body("peer", "OFF1"));
  RecordingClient twin;
  EXPECT_EQ(presence_.join(2, twin, {"peer", "P", "OFF3", false, {}}), Presence::Admission::IdInUse);

  presence_.update(1, {"viewer", "V", "OFF2", false, {}});
  EXPECT_FALSE(link_.channels.contains("quon:office:{OFF1}"));
  // Its departure would no longer be heard here, so it no longer stands in anyone's way.
  EXPECT_EQ(presence_.join(2, twin, {"peer", "P", "OFF3", false, {}}), Presence::Admission::Admitted);
}

TEST_F(RedisPresenceTest, FramesToAnotherNodesMemberGoToThatNodeOnlyWithinTheRoster) {
  join(1, viewer_, {"viewer", "V", "OFF1", false, {}});
  put("quon:office:{OFF1}", "7", 1, body("peer", "OFF1"));
  presence_.on_message("quon:office:{OFF9}", "P n2 8 1 " + body("stranger", "OFF9"));  // not watched

  const SharedFrame frame =
      std::make_shared<const std::string>(R"({"t":"fwd","from":"viewer","cid":"c","data":{}})");
  EXPECT_TRUE(presence_.route(1, "peer", frame));
  EXPECT_FALSE(presence_.route(1, "stranger", frame));
  EXPECT_FALSE(presence_.route(1, "nobody", frame));
  EXPECT_THAT(link_.named("SPUBLISH").back(), ElementsAre("SPUBLISH", "quon:node:{n2}", "7 " + *frame));

  // A frame from another node reaches this node's client as it was published.
  presence_.on_message("quon:node:{n1}", "1 " + *frame);
  EXPECT_THAT(viewer_.frames, ElementsAre(*frame));
}

TEST_F(RedisPresenceTest, WithoutRedisOtherNodesLeaveAndTheirMembersAreAnnouncedAgainOnReturn) {
  join(1, viewer_, {"viewer", "V", "OFF1", false, {}});
  put("quon:office:{OFF1}", "7", 1, body("peer", "OFF1"));
  ASSERT_THAT(viewer_.last_peer_ids(), ElementsAre("peer"));

  link_.up = false;
  presence_.on_disconnected();
  EXPECT_THAT(viewer_.last_peer_ids(), IsEmpty());
  RecordingClient late;
  ASSERT_EQ(presence_.join(2, late, {"late", "L", "OFF1", false, {}}), Presence::Admission::Admitted);
  EXPECT_THAT(late.last_peer_ids(), ElementsAre("viewer"));  // served here meanwhile
  presence_.leave(1);

  link_.up = true;
  link_.sent.clear();
  presence_.on_connected();
  link_.answer_all("EVAL", integer(1));
  // The one that left meanwhile is removed; the one that joined is written.
  EXPECT_THAT(link_.named("HDEL"), ElementsAre(ElementsAre("HDEL", "quon:office:{OFF1}", "n1 1")));
  EXPECT_THAT(link_.named("HSET"),
              ElementsAre(ElementsAre("HSET", "quon:office:{OFF1}", "n1 2", ::testing::_)));
  // Announcements from before the loss have no hold over the ones after it.
  put("quon:office:{OFF1}", "7", 1, body("peer", "OFF1"));
  EXPECT_THAT(late.last_peer_ids(), ElementsAre("peer"));
}

TEST_F(RedisPresenceTest, ADeadNodesMembersLeaveAndItsEntriesAreCleared) {
  join(1, viewer_, {"viewer", "V", "OFF1", false, {}});
  put("quon:office:{OFF1}", "7", 1, body("peer", "OFF1"));
  link_.sent.clear();

  presence_.on_tick(std::chrono::steady_clock::now() + kRedisRefreshEvery * 2);
  link_.answer_all("EXISTS", integer(0));
  EXPECT_THAT(viewer_.last_peer_ids(), IsEmpty());
  EXPECT_THAT(link_.named("HDEL"), ElementsAre(ElementsAre("HDEL", "quon:office:{OFF1}", "n2 7")));
}

}  // namespace
}  // namespace quon::relay
