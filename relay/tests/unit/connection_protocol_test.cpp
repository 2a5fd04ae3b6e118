#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "presence/local_presence.h"
#include "protocol/connection_protocol.h"

namespace quon::relay {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using json = nlohmann::json;

constexpr BudgetLimits kLimits{.frames_per_second = 10, .burst = 20, .max_throttled_in_a_row = 20};

struct RecordingSink final : FrameSink {
  void send(const SharedFrame& frame) override { frames.push_back(json::parse(*frame)); }
  void close_later(std::uint16_t code, const std::string& reason) override {
    closes.emplace_back(code, reason);
  }
  std::vector<json> frames;
  std::vector<std::pair<std::uint16_t, std::string>> closes;
};

// One client connection: its protocol and what it was sent.
struct Client {
  Client(ConnId conn, Presence& presence, Clock::time_point now, Location where = {})
      : protocol(conn, std::move(where), presence, sink, kLimits, now) {}

  NextStep receive(const json& frame, Clock::time_point now) {
    const auto text = frame.dump();
    return protocol.on_message({text, true, false}, now);
  }

  RecordingSink sink;
  ConnectionProtocol protocol;
};

json hello(const std::string& id, const std::string& office, bool nearby = false) {
  return {{"t", "hello"}, {"id", id}, {"name", "N" + id}, {"office", office}, {"nearby", nearby}};
}

json forward(const std::string& to, const json& data) {
  return {{"t", "fwd"}, {"to", to}, {"cid", "chan"}, {"data", data}};
}

std::vector<json> forwards_in(const RecordingSink& sink) {
  std::vector<json> out;
  for (const auto& frame : sink.frames)
    if (frame["t"] == "fwd") out.push_back(frame);
  return out;
}

const CloseConnection* closing(const NextStep& step) { return std::get_if<CloseConnection>(&step); }

class ConnectionProtocolTest : public ::testing::Test {
 protected:
  Clock::time_point now_{};
  LocalPresence presence_{{.roster_interval = {}}};
};

TEST_F(ConnectionProtocolTest, ForwardsWithTheSendersIdOnlyAfterItsHello) {
  Client a(1, presence_, now_), b(2, presence_, now_);
  b.receive(hello("b", "OFF1"), now_);
  a.receive(forward("b", {{"t", "early"}}), now_);  // before a's hello: no roster yet
  a.receive(hello("a", "OFF1"), now_);
  a.receive(forward("b", {{"t", "move"}, {"at", 3}}), now_);

  EXPECT_THAT(
      forwards_in(b.sink),
      ElementsAre(json{{"t", "fwd"}, {"from", "a"}, {"cid", "chan"}, {"data", {{"t", "move"}, {"at", 3}}}}));
}

TEST_F(ConnectionProtocolTest, ARefusedHelloClosesWithItsReason) {
  Client a(1, presence_, now_);
  const auto step = a.receive(hello("a", "lower"), now_);
  ASSERT_NE(closing(step), nullptr);
  EXPECT_EQ(closing(step)->code, kClosePolicy);
  EXPECT_EQ(closing(step)->reason, "bad office");
  EXPECT_FALSE(a.protocol.has_joined());
}

TEST_F(ConnectionProtocolTest, AnIdLiveElsewhereIsRefusedAndTheFirstKeepsIt) {
  Client first(1, presence_, now_), second(2, presence_, now_), mate(3, presence_, now_);
  first.receive(hello("me", "OFF1"), now_);
  mate.receive(hello("mate", "OFF1"), now_);

  const auto step = second.receive(hello("me", "OFF1"), now_);
  ASSERT_NE(closing(step), nullptr);
  EXPECT_EQ(closing(step)->reason, "id in use");
  second.protocol.end();

  mate.receive(forward("me", {{"t", "still-you"}}), now_);
  EXPECT_EQ(forwards_in(first.sink).size(), 1u);
  EXPECT_THAT(second.sink.frames, IsEmpty());
}

TEST_F(ConnectionProtocolTest, ALaterHelloMayChangeEverythingButTheId) {
  Client a(1, presence_, now_), other(2, presence_, now_);
  other.receive(hello("o", "OFF2"), now_);
  a.receive(hello("a", "OFF1"), now_);

  EXPECT_TRUE(std::holds_alternative<ReadOn>(a.receive(hello("a", "OFF2", true), now_)));
  EXPECT_EQ(a.sink.frames.back()["peers"][0]["id"], "o");

  const auto step = a.receive(hello("a2", "OFF2"), now_);
  ASSERT_NE(closing(step), nullptr);
  EXPECT_EQ(closing(step)->reason, "id cannot change");
}

TEST_F(ConnectionProtocolTest, DroppedFramesStillCountTowardsTheBudget) {
  Client a(1, presence_, now_);
  a.receive(hello("a", "OFF1"), now_);
  for (int i = 1; i < 20; ++i) {
    const auto text = std::string(i % 2 ? "not json" : "[]");
    ASSERT_TRUE(std::holds_alternative<ReadOn>(a.protocol.on_message({text, true, false}, now_)));
  }
  const auto throttled = a.protocol.on_message({"", false, false}, now_);  // binary
  ASSERT_TRUE(std::holds_alternative<PauseReading>(throttled));
  EXPECT_EQ(std::get<PauseReading>(throttled).wait, std::chrono::duration_cast<Clock::duration>(100ms));
  for (int i = 0; i < 19; ++i) a.protocol.on_message({"", true, true}, now_);  // oversized
  const auto step = a.protocol.on_message({"", true, true}, now_);
  ASSERT_NE(closing(step), nullptr);
  EXPECT_EQ(closing(step)->reason, "too many frames");
}

TEST_F(ConnectionProtocolTest, PingsAndPongsSpendTheSameBudget) {
  Client a(1, presence_, now_);
  a.receive(hello("a", "OFF1"), now_);
  for (int i = 1; i < 20; ++i) ASSERT_TRUE(std::holds_alternative<ReadOn>(a.protocol.on_control_frame(now_)));
  EXPECT_TRUE(std::holds_alternative<PauseReading>(a.protocol.on_control_frame(now_)));
  for (int i = 0; i < 19; ++i) a.protocol.on_control_frame(now_);
  const auto step = a.protocol.on_control_frame(now_);
  ASSERT_NE(closing(step), nullptr);
  EXPECT_EQ(closing(step)->reason, "too many frames");
}

// Frames are cheap to allow; a changed hello reaches the whole office, so it is paced apart.
TEST_F(ConnectionProtocolTest, ChangedHellosArePacedAndANonStopChangerIsClosed) {
  constexpr BudgetLimits kRoomy{.frames_per_second = 1000, .burst = 1000, .max_throttled_in_a_row = 1000};
  RecordingSink sink;
  ConnectionProtocol a(1, {}, presence_, sink, kRoomy, now_);
  const auto say = [&](const std::string& office, Clock::time_point at) {
    const auto text = hello("a", office).dump();
    return a.on_message({text, true, false}, at);
  };
  ASSERT_TRUE(std::holds_alternative<ReadOn>(say("OFF0", now_)));  // joining is not a change
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(std::holds_alternative<ReadOn>(say("OFF" + std::to_string(i % 2), now_)));
  const auto paced = say("OFF2", now_);
  ASSERT_TRUE(std::holds_alternative<PauseReading>(paced));
  EXPECT_EQ(std::get<PauseReading>(paced).wait, std::chrono::duration_cast<Clock::duration>(1s));
  EXPECT_EQ(sink.frames.back()["peers"].size(), 0u);  // the change still took effect
  // A client that changes at most as often as allowed stays welcome.
  auto at = now_;
  for (int i = 0; i < 40; ++i) {
    at += 2s;
    ASSERT_TRUE(std::holds_alternative<ReadOn>(say("OFF" + std::to_string(i % 2), at)));
  }
  // One that never waits is closed.
  NextStep step = ReadOn{};
  for (int i = 0; i < 40 && !closing(step); ++i) step = say("OFF" + std::to_string(i % 2), at);
  ASSERT_NE(closing(step), nullptr);
  EXPECT_EQ(closing(step)->reason, "too many hellos");
}

TEST_F(ConnectionProtocolTest, IgnoresOversizedAndBinaryMessagesEvenIfTheyParse) {
  Client a(1, presence_, now_), b(2, presence_, now_);
  a.receive(hello("a", "OFF1"), now_);
  b.receive(hello("b", "OFF1"), now_);
  const auto text = forward("b", {{"t", "x"}}).dump();
  a.protocol.on_message({text, false, false}, now_);
  a.protocol.on_message({text, true, true}, now_);
  EXPECT_THAT(forwards_in(b.sink), IsEmpty());
}

TEST_F(ConnectionProtocolTest, TheHelloDeadlineClosesOnlyConnectionsThatNeverJoined) {
  Client silent(1, presence_, now_), joined(2, presence_, now_);
  joined.receive(hello("j", "OFF1"), now_);
  ASSERT_NE(closing(silent.protocol.on_hello_deadline()), nullptr);
  EXPECT_EQ(closing(silent.protocol.on_hello_deadline())->reason, "no hello");
  EXPECT_EQ(closing(joined.protocol.on_hello_deadline()), nullptr);
}

TEST_F(ConnectionProtocolTest, EndingLeavesPresenceSoTheOthersAreTold) {
  Client a(1, presence_, now_), b(2, presence_, now_);
  a.receive(hello("a", "OFF1"), now_);
  b.receive(hello("b", "OFF1"), now_);
  ASSERT_EQ(a.sink.frames.back()["peers"].size(), 1u);
  b.protocol.end();
  EXPECT_EQ(a.sink.frames.back()["peers"].size(), 0u);
  b.receive(forward("a", {{"t", "ghost"}}), now_);
  EXPECT_THAT(forwards_in(a.sink), IsEmpty());
}

TEST_F(ConnectionProtocolTest, AnEvictedConnectionClosesAndNoLongerActs) {
  Client a(1, presence_, now_), b(2, presence_, now_);
  a.receive(hello("a", "OFF1"), now_);
  b.receive(hello("b", "OFF1"), now_);
  presence_.leave(2);  // presence has let go of b, as when another node keeps its id
  b.protocol.evicted("id in use");
  EXPECT_THAT(b.sink.closes, ElementsAre(Pair(1008, "id in use")));

  b.receive(forward("a", {{"t", "ghost"}}), now_);
  EXPECT_THAT(forwards_in(a.sink), IsEmpty());
  b.protocol.evicted("id in use");  // once is enough
  EXPECT_EQ(b.sink.closes.size(), 1u);
}

}  // namespace
}  // namespace quon::relay
