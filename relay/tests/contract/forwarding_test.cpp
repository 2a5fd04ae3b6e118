// Forwarding over the real relay: only within the roster, and only well-formed frames.
#include <gmock/gmock.h>

#include "contract/deployments.h"

namespace quon::relay::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class Forwarding : public OnEveryTopology {
 protected:
  Deployment deploy() const {
    return OnEveryTopology::deploy({"--frame-rate", "1000", "--frame-burst", "1000"});
  }
};

TEST_P(Forwarding, DeliversToARosterPeerWithTheSendersIdAndTheDataUnchanged) {
  auto relay = deploy();
  Player a(relay, "a", "OFFICE1");
  Player b(relay, "b", "OFFICE1");
  ASSERT_TRUE(a.next_roster_is({{"b", 0}}));
  const json data{{"t", "move"}, {"move", {{"from", "e2"}, {"to", "e4"}}}, {"n", 1.5}, {"ok", true}};
  a.ws->send(fwd("b", data, "3f2c-channel"));

  const auto got = b.ws->next_of_type("fwd");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (json{{"t", "fwd"}, {"from", "a"}, {"cid", "3f2c-channel"}, {"data", data}}));
}

TEST_P(Forwarding, DropsMessagesToAnyoneOutsideTheSendersRoster) {
  auto relay = deploy();
  Player a(relay, "a", "OFFICE1");
  Player b(relay, "b", "OFFICE1");
  Player c(relay, "c", "OFFICE2");
  ASSERT_TRUE(a.next_roster_is({{"b", 0}}));
  a.ws->send(fwd("c", {{"t", "psst"}}));
  a.ws->send(fwd("nobody", {{"t", "psst"}}));
  a.ws->send(fwd("a", {{"t", "self"}}));
  a.ws->send(fwd("b", {{"t", "marker"}}));  // goes through after the dropped ones

  ASSERT_TRUE(b.ws->next_of_type("fwd").has_value());
  EXPECT_TRUE(c.stays_quiet());
  EXPECT_TRUE(a.gets_no("fwd"));

  b.ws->send(hello("b", "OFFICE2"));  // b leaves a's office: a's messages stop reaching b
  ASSERT_TRUE(a.next_roster_is({}));
  ASSERT_TRUE(b.next_roster_is({{"c", 0}}));
  ASSERT_TRUE(c.next_roster_is({{"b", 0}}));
  a.ws->send(fwd("b", {{"t", "too late"}}));
  c.ws->send(fwd("b", {{"t", "hello neighbour"}}));
  const auto got = b.ws->next_of_type("fwd");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ((*got)["from"], "c");
  EXPECT_TRUE(b.gets_no("fwd"));
}

TEST_P(Forwarding, DropsMalformedAndOversizedFramesAndStaysConnected) {
  auto relay = deploy();
  Player a(relay, "a", "OFFICE1");
  Player b(relay, "b", "OFFICE1");
  ASSERT_TRUE(a.next_roster_is({{"b", 0}}));
  ASSERT_TRUE(b.roster_is({{"a", 0}}));

  // A fwd frame of exactly `size` bytes.
  const auto frame_of_size = [](std::size_t size) {
    auto frame = fwd("b", {{"t", "big"}, {"pad", ""}});
    const auto base = frame.dump().size();
    frame["data"]["pad"] = std::string(size - base, 'x');
    return frame.dump();
  };
  a.ws->send_text("not json at all");
  a.ws->send_text("[\"fwd\",\"b\"]");
  a.ws->send_text(R"({"t":"shout","to":"b"})");
  a.ws->send_text(R"({"t":"fwd","to":"b","cid":"c","data":"not an object"})");
  a.ws->send_binary(fwd("b", {{"t", "binary"}}).dump());
  a.ws->send_text(frame_of_size(16 * 1024 + 1));
  a.ws->send_text(frame_of_size(200 * 1024));
  a.ws->send_text(frame_of_size(16 * 1024));  // the largest frame that is still delivered
  a.ws->send(fwd("b", {{"t", "after"}}));

  const auto largest = b.ws->next();
  ASSERT_TRUE(largest.has_value());
  EXPECT_EQ((*largest)["data"]["t"], "big");
  EXPECT_EQ((*largest)["data"]["pad"].get<std::string>().size(),
            16 * 1024 - fwd("b", {{"t", "big"}, {"pad", ""}}).dump().size());
  const auto after = b.ws->next();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ((*after)["data"]["t"], "after");
  EXPECT_TRUE(b.stays_quiet());
  EXPECT_FALSE(a.ws->wait_for_close(std::chrono::milliseconds(100)));
}

TEST_P(Forwarding, NeverLogsMessageContentsNamesOrOffices) {
  auto relay = deploy();
  Player a(relay, "a", "SECRET1");
  Player b(relay, "b", "SECRET1");
  ASSERT_TRUE(a.next_roster_is({{"b", 0}}));
  a.ws->send(fwd("b", {{"t", "chat"}, {"text", "confidential-move"}}));
  ASSERT_TRUE(b.ws->next_of_type("fwd").has_value());
  a.ws->close();
  ASSERT_TRUE(relay.wait_for_log("closed", std::chrono::seconds(3)));

  const auto log = relay.log();
  EXPECT_THAT(log, HasSubstr("joined"));
  EXPECT_THAT(log, Not(HasSubstr("confidential-move")));
  EXPECT_THAT(log, Not(HasSubstr("SECRET1")));
  EXPECT_THAT(log, Not(HasSubstr("Name a")));
}

INSTANTIATE_TEST_SUITE_P(, Forwarding, kEveryTopology, topology_name);

TEST(FrameBudget, AClientThatKeepsFloodingIsSlowedThenDisconnected) {
  RelayProcess relay({"--frame-rate", "20", "--frame-burst", "10"});
  Player a(relay, "a", "OFFICE1");
  Player b(relay, "b", "OFFICE1");
  for (int i = 0; i < 200; ++i) a.ws->send(fwd("b", {{"t", "spam"}, {"i", i}}));

  ASSERT_TRUE(a.ws->wait_for_close(std::chrono::seconds(10)));
  EXPECT_EQ(a.ws->close_code(), 1008);
  EXPECT_EQ(a.ws->close_reason(), "too many frames");
  int delivered = 0;
  while (b.ws->next_of_type("fwd", std::chrono::milliseconds(300))) ++delivered;
  // The hello and the burst, then frames at the sustained rate until it gave up.
  EXPECT_GE(delivered, 9);
  EXPECT_LT(delivered, 200);
}

}  // namespace
}  // namespace quon::relay::testing
