#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "presence/local_presence.hpp"
#include "protocol/connection_protocol.hpp"

namespace quon::relay {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using json = nlohmann::json;

constexpr BudgetLimits kLimits{.framesPerSecond = 10, .burst = 20, .maxThrottledInARow = 20};

struct RecordingSink final : FrameSink {
  void send(const SharedFrame& frame) override { frames.push_back(json::parse(*frame)); }
  std::vector<json> frames;
};

// One client connection: its protocol and what it was sent.
struct Client {
  Client(ConnId conn, Presence& presence, Clock::time_point now, Location where = {})
      : protocol(conn, std::move(where), presence, sink, kLimits, now) {}

  NextStep receive(const json& frame, Clock::time_point now) {
    const auto text = frame.dump();
    return protocol.onMessage({text, true, false}, now);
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

std::vector<json> forwardsIn(const RecordingSink& sink) {
  std::vector<json> out;
  for (const auto& frame : sink.frames)
    if (frame["t"] == "fwd") out.push_back(frame);
  return out;
}

const CloseConnection* closing(const NextStep& step) { return std::get_if<CloseConnection>(&step); }

class ConnectionProtocolTest : public ::testing::Test {
 protected:
  Clock::time_point now{};
  LocalPresence presence;
};

TEST_F(ConnectionProtocolTest, ForwardsWithTheSendersIdOnlyAfterItsHello) {
  Client a(1, presence, now), b(2, presence, now);
  b.receive(hello("b", "OFF1"), now);
  a.receive(forward("b", {{"t", "early"}}), now);  // before a's hello: no roster yet
  a.receive(hello("a", "OFF1"), now);
  a.receive(forward("b", {{"t", "move"}, {"at", 3}}), now);

  EXPECT_THAT(
      forwardsIn(b.sink),
      ElementsAre(json{{"t", "fwd"}, {"from", "a"}, {"cid", "chan"}, {"data", {{"t", "move"}, {"at", 3}}}}));
}

TEST_F(ConnectionProtocolTest, ARefusedHelloClosesWithItsReason) {
  Client a(1, presence, now);
  const auto step = a.receive(hello("a", "lower"), now);
  ASSERT_NE(closing(step), nullptr);
  EXPECT_EQ(closing(step)->code, kClosePolicy);
  EXPECT_EQ(closing(step)->reason, "bad office");
  EXPECT_FALSE(a.protocol.hasJoined());
}

TEST_F(ConnectionProtocolTest, AnIdLiveElsewhereIsRefusedAndTheFirstKeepsIt) {
  Client first(1, presence, now), second(2, presence, now), mate(3, presence, now);
  first.receive(hello("me", "OFF1"), now);
  mate.receive(hello("mate", "OFF1"), now);

  const auto step = second.receive(hello("me", "OFF1"), now);
  ASSERT_NE(closing(step), nullptr);
  EXPECT_EQ(closing(step)->reason, "id in use");
  second.protocol.end();

  mate.receive(forward("me", {{"t", "still-you"}}), now);
  EXPECT_EQ(forwardsIn(first.sink).size(), 1u);
  EXPECT_THAT(second.sink.frames, IsEmpty());
}

TEST_F(ConnectionProtocolTest, ALaterHelloMayChangeEverythingButTheId) {
  Client a(1, presence, now), other(2, presence, now);
  other.receive(hello("o", "OFF2"), now);
  a.receive(hello("a", "OFF1"), now);

  EXPECT_TRUE(std::holds_alternative<ReadOn>(a.receive(hello("a", "OFF2", true), now)));
  EXPECT_EQ(a.sink.frames.back()["peers"][0]["id"], "o");

  const auto step = a.receive(hello("a2", "OFF2"), now);
  ASSERT_NE(closing(step), nullptr);
  EXPECT_EQ(closing(step)->reason, "id cannot change");
}

TEST_F(ConnectionProtocolTest, DroppedFramesStillCountTowardsTheBudget) {
  Client a(1, presence, now);
  a.receive(hello("a", "OFF1"), now);
  for (int i = 1; i < 20; ++i) {
    const auto text = std::string(i % 2 ? "not json" : "[]");
    ASSERT_TRUE(std::holds_alternative<ReadOn>(a.protocol.onMessage({text, true, false}, now)));
  }
  const auto throttled = a.protocol.onMessage({"", false, false}, now);  // binary
  ASSERT_TRUE(std::holds_alternative<PauseReading>(throttled));
  EXPECT_EQ(std::get<PauseReading>(throttled).wait, std::chrono::duration_cast<Clock::duration>(100ms));
  for (int i = 0; i < 19; ++i) a.protocol.onMessage({"", true, true}, now);  // oversized
  const auto step = a.protocol.onMessage({"", true, true}, now);
  ASSERT_NE(closing(step), nullptr);
  EXPECT_EQ(closing(step)->reason, "too many frames");
}

TEST_F(ConnectionProtocolTest, IgnoresOversizedAndBinaryMessagesEvenIfTheyParse) {
  Client a(1, presence, now), b(2, presence, now);
  a.receive(hello("a", "OFF1"), now);
  b.receive(hello("b", "OFF1"), now);
  const auto text = forward("b", {{"t", "x"}}).dump();
  a.protocol.onMessage({text, false, false}, now);
  a.protocol.onMessage({text, true, true}, now);
  EXPECT_THAT(forwardsIn(b.sink), IsEmpty());
}

TEST_F(ConnectionProtocolTest, TheHelloDeadlineClosesOnlyConnectionsThatNeverJoined) {
  Client silent(1, presence, now), joined(2, presence, now);
  joined.receive(hello("j", "OFF1"), now);
  ASSERT_NE(closing(silent.protocol.onHelloDeadline()), nullptr);
  EXPECT_EQ(closing(silent.protocol.onHelloDeadline())->reason, "no hello");
  EXPECT_EQ(closing(joined.protocol.onHelloDeadline()), nullptr);
}

TEST_F(ConnectionProtocolTest, EndingLeavesPresenceSoTheOthersAreTold) {
  Client a(1, presence, now), b(2, presence, now);
  a.receive(hello("a", "OFF1"), now);
  b.receive(hello("b", "OFF1"), now);
  ASSERT_EQ(a.sink.frames.back()["peers"].size(), 1u);
  b.protocol.end();
  EXPECT_EQ(a.sink.frames.back()["peers"].size(), 0u);
  b.receive(forward("a", {{"t", "ghost"}}), now);
  EXPECT_THAT(forwardsIn(a.sink), IsEmpty());
}

}  // namespace
}  // namespace quon::relay
