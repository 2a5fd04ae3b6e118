// The relay's contract held across two nodes sharing presence through Redis, with the
// clients of each case spread over both nodes.
#include <gmock/gmock.h>

#include "contract/two_nodes.h"
#include "support/files.h"

namespace quon::relay::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(TwoNodes, OfficesSpanBothNodesAndStayApart) {
  auto east = node("east");
  auto west = node("west");
  Player a(*east, "a", "OFFICE1");
  Player c(*west, "c", "OFFICE2");
  Player b(*west, "b", "OFFICE1");

  // The first roster already lists the other node's members.
  EXPECT_THAT(peers_of(b.roster), ::testing::ElementsAre(::testing::Pair("a", 0)));
  EXPECT_TRUE(roster_becomes(a, {{"b", 0}}));
  EXPECT_EQ(a.roster["peers"][0]["name"], "Name b");
  EXPECT_THAT(peers_of(c.roster), ::testing::IsEmpty());
  EXPECT_TRUE(c.ws->stays_quiet(800ms));  // nobody it can see came or went

  b.ws->close();
  EXPECT_TRUE(roster_becomes(a, {}));
  Player d(*west, "d", "OFFICE1");
  c.ws.reset();  // dropped without a close frame
  EXPECT_TRUE(roster_becomes(a, {{"d", 0}}));
  EXPECT_TRUE(a.ws->stays_quiet(800ms));

  a.ws->send(hello("a", "OFFICE2"));  // moves to an office with nobody on its node
  EXPECT_TRUE(roster_becomes(d, {}));
  Player e(*west, "e", "OFFICE2");
  EXPECT_TRUE(roster_becomes(e, {{"a", 0}}));
  EXPECT_TRUE(roster_becomes(a, {{"e", 0}}));
}

TEST_F(TwoNodes, NearbyTiersSpanBothNodesUpToTheCap) {
  TempDir dir;
  const auto map = dir / "geo.json";
  write_file(map, R"({
    "127.0.0.2": {"city": "Lyon", "region": "Auvergne-Rhone-Alpes", "country": "France"},
    "127.0.0.3": {"city": "Lyon", "region": "Auvergne-Rhone-Alpes", "country": "France"},
    "127.0.0.4": {"city": "Grenoble", "region": "Auvergne-Rhone-Alpes", "country": "France"},
    "127.0.0.5": {"city": "Paris", "region": "Ile-de-France", "country": "France"},
    "127.0.0.6": {"city": "Berlin", "region": "Berlin", "country": "Germany"}
  })");
  auto east = node("east", {"--geo-map", map, "--max-nearby", "2"});
  auto west = node("west", {"--geo-map", map, "--max-nearby", "2"});
  const auto from = [](const char* address) { return ClientOptions{address, {}, false}; };

  Player paris(*east, "paris", "PARIS1", true, from("127.0.0.5"));
  Player grenoble(*west, "grenoble", "GRENOBLE1", true, from("127.0.0.4"));
  Player berlin(*east, "berlin", "BERLIN1", true, from("127.0.0.6"));
  Player colleague(*east, "colleague", "LYON2", false, from("127.0.0.6"));
  Player lyon(*west, "lyon", "LYON1", true, from("127.0.0.2"));
  Player lyon_b(*east, "lyon-b", "LYON2", true, from("127.0.0.3"));

  // The office first, then the closest tiers up to the cap: Paris is left out.
  EXPECT_TRUE(roster_becomes(lyon_b, {{"colleague", 0}, {"lyon", 1}, {"grenoble", 2}}));
  EXPECT_EQ(lyon_b.roster["where"], "Lyon");
  EXPECT_THAT(peers_of(berlin.roster), ::testing::IsEmpty());

  lyon.ws->send(hello("lyon", "LYON1", false));  // nearby off: gone from every nearby roster
  EXPECT_TRUE(roster_becomes(lyon_b, {{"colleague", 0}, {"grenoble", 2}, {"paris", 3}}));
  lyon_b.ws->send(fwd("lyon", {{"t", "challenge"}}));
  lyon_b.ws->send(fwd("grenoble", {{"t", "challenge"}}));
  EXPECT_TRUE(grenoble.ws->next_of_type("fwd").has_value());
  EXPECT_FALSE(lyon.ws->next_of_type("fwd", 500ms).has_value());
}

struct HijackCase {
  const char* name;
  const char* thief_office;  // the office the second connection says hello with
  bool thief_on_owners_node;
};

void PrintTo(const HijackCase& c, std::ostream* out) { *out << c.name; }

class IdAcrossNodes : public TwoNodes, public ::testing::WithParamInterface<HijackCase> {};

TEST_P(IdAcrossNodes, AnIdLiveAnywhereIsRefusedAndTheOwnerKeepsIt) {
  auto east = node("east");
  auto west = node("west");
  Player owner(*east, "me", "OFFICE1");
  Player mate(*west, "mate", "OFFICE1");
  ASSERT_TRUE(roster_becomes(owner, {{"mate", 0}}));

  WsClient thief(GetParam().thief_on_owners_node ? east->port() : west->port());
  thief.send(hello("me", GetParam().thief_office));
  ASSERT_TRUE(thief.wait_for_close());
  EXPECT_EQ(thief.close_code(), 1008);
  EXPECT_EQ(thief.close_reason(), "id in use");

  mate.ws->send(fwd("me", {{"t", "still-yours"}}));
  const auto delivered = owner.ws->next_of_type("fwd");
  ASSERT_TRUE(delivered.has_value());
  EXPECT_EQ((*delivered)["data"]["t"], "still-yours");
  EXPECT_TRUE(roster_becomes(mate, {{"me", 0}}));
  EXPECT_TRUE(mate.ws->stays_quiet(500ms));  // the refused hello changed no roster

  owner.ws->close();
  EXPECT_TRUE(roster_becomes(mate, {}));
  Player again(*west, "me", "OFFICE1");  // free once its connection is gone
  EXPECT_TRUE(roster_becomes(again, {{"mate", 0}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, IdAcrossNodes,
                         ::testing::Values(HijackCase{"SameOfficeOtherNode", "OFFICE1", false},
                                           HijackCase{"OtherOfficeOtherNode", "ELSEWHERE1", false},
                                           HijackCase{"OtherOfficeSameNode", "ELSEWHERE1", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TwoNodes, ForwardsAcrossNodesByteForByteInOrderAndOnlyWithinTheRoster) {
  auto east = node("east");
  auto west = node("west");
  Player a(*east, "a", "OFFICE1");
  Player b(*west, "b", "OFFICE1");
  Player stranger(*west, "stranger", "OFFICE2");
  ASSERT_TRUE(roster_becomes(a, {{"b", 0}}));
  ASSERT_TRUE(roster_becomes(b, {{"a", 0}}));

  a.ws->send(fwd("stranger", {{"t", "psst"}}));
  a.ws->send(fwd("nobody", {{"t", "psst"}}));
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
  EXPECT_TRUE(stranger.ws->stays_quiet(500ms));

  b.ws->send(hello("b", "OFFICE2"));  // b leaves a's office: a's frames stop reaching it
  ASSERT_TRUE(roster_becomes(a, {}));
  ASSERT_TRUE(roster_becomes(b, {{"stranger", 0}}));
  a.ws->send(fwd("b", {{"t", "too late"}}));
  stranger.ws->send(fwd("b", {{"t", "hello neighbour"}}));
  const auto got = b.ws->next_of_type("fwd");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ((*got)["from"], "stranger");
  EXPECT_FALSE(b.ws->next_of_type("fwd", 500ms).has_value());
}

}  // namespace
}  // namespace quon::relay::testing
