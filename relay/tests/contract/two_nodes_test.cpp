// What only a deployment of two nodes has to get right, beyond the contract suites that also
// run on two nodes (rosters, forwarding, nearby).
#include <gmock/gmock.h>

#include "contract/deployments.h"

namespace quon::relay::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(TwoNodes, AFirstRosterAlreadyListsTheOtherNodesMembers) {
  auto relay = deploy();
  const auto east = relay.endpoint_of(0);
  const auto west = relay.endpoint_of(1);
  Player a(east, "a", "OFFICE1");
  Player c(west, "c", "OFFICE2");
  Player b(west, "b", "OFFICE1");

  // West had no member of the office yet: it read who is there before answering.
  EXPECT_THAT(peers_of(b.roster), ::testing::ElementsAre(::testing::Pair("a", 0)));
  EXPECT_TRUE(a.next_roster_is({{"b", 0}}));

  a.ws->send(hello("a", "OFFICE2"));  // moves to an office with nobody on its node
  EXPECT_TRUE(a.next_roster_is({{"c", 0}}));
  Player e(east, "e", "OFFICE2");
  EXPECT_THAT(peers_of(e.roster), ::testing::ElementsAre(::testing::Pair("a", 0), ::testing::Pair("c", 0)));
}

TEST_F(TwoNodes, ForwardsAcrossNodesByteForByteAndInOrder) {
  auto relay = deploy({"--frame-rate", "1000", "--frame-burst", "1000"});
  Player a(relay.endpoint_of(0), "a", "OFFICE1");
  Player b(relay.endpoint_of(1), "b", "OFFICE1");
  ASSERT_TRUE(a.roster_is({{"b", 0}}));

  constexpr int kFrames = 300;
  for (int i = 0; i < kFrames; ++i)
    a.ws->send_text(R"({"t":"fwd","to":"b","cid":"c 1","data":{"n" : )" + std::to_string(i) +
                    R"(, "x":[1.50, "\u00e9\n"] }})");
  for (int i = 0; i < kFrames; ++i) {
    const auto text = b.ws->next_text();
    ASSERT_TRUE(text.has_value()) << "frame " << i;
    EXPECT_EQ(*text, R"({"t":"fwd","from":"a","cid":"c 1","data":{"n" : )" + std::to_string(i) +
                         R"(, "x":[1.50, "\u00e9\n"] }})");
  }
}

}  // namespace
}  // namespace quon::relay::testing
