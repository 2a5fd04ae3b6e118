// Nearby play over the real relay, with locations from --geo-map: tiers, `where`, the cap,
// forwarding.
#include <gmock/gmock.h>

#include "contract/deployments.h"

namespace quon::relay::testing {
namespace {

// Each test client connects from its own loopback address, and the map places it.
constexpr const char* kGeoMap = R"({
  "127.0.0.2": {"city": "Lyon", "region": "Auvergne-Rhone-Alpes", "country": "France"},
  "127.0.0.3": {"city": "Lyon", "region": "Auvergne-Rhone-Alpes", "country": "France"},
  "127.0.0.4": {"city": "Grenoble", "region": "Auvergne-Rhone-Alpes", "country": "France"},
  "127.0.0.5": {"city": "Paris", "region": "Ile-de-France", "country": "France"},
  "127.0.0.6": {"city": "Berlin", "region": "Berlin", "country": "Germany"},
  "127.0.0.7": {"country": "France"},
  "198.51.100.20": {"city": "Nantes", "region": "Pays de la Loire", "country": "France"}
})";

ClientOptions from(const char* address, Headers headers = {}) { return {address, std::move(headers), false}; }

class GeoMap {
 public:
  GeoMap() { write_file(path(), kGeoMap); }
  std::string path() const { return dir_ / "geo.json"; }

 private:
  TempDir dir_;
};

class Nearby : public OnEveryTopology {
 protected:
  Deployment deploy(std::vector<std::string> arguments = {}) const {
    arguments.insert(arguments.begin(), {"--geo-map", map_.path()});
    return OnEveryTopology::deploy(std::move(arguments));
  }

  GeoMap map_;
};

TEST_P(Nearby, RanksPlayersByTheAreaTheyShareAndNamesTheNarrowest) {
  auto relay = deploy();
  Player lyon_a(relay, "lyon-a", "LYON1", true, from("127.0.0.2"));
  EXPECT_EQ(lyon_a.roster["where"], "Lyon");
  Player paris(relay, "paris", "PARIS1", true, from("127.0.0.5"));
  Player berlin(relay, "berlin", "BERLIN1", true, from("127.0.0.6"));
  Player grenoble(relay, "grenoble", "GRENOBLE1", true, from("127.0.0.4"));
  Player lyon_b(relay, "lyon-b", "LYON2", true, from("127.0.0.3"));
  Player shy(relay, "shy", "SHY1", false, from("127.0.0.3"));
  Player colleague(relay, "colleague", "LYON1", false, from("127.0.0.6"));
  Player france(relay, "france", "FRANCE1", true, from("127.0.0.7"));

  EXPECT_TRUE(lyon_b.roster_is({{"lyon-a", 1}, {"grenoble", 2}, {"paris", 3}}));
  EXPECT_EQ(lyon_b.roster["where"], "Lyon");
  EXPECT_TRUE(berlin.roster_is({}));
  EXPECT_EQ(berlin.roster["where"], "Berlin");
  EXPECT_TRUE(shy.roster_is({}));
  EXPECT_FALSE(shy.roster.contains("where"));
  EXPECT_TRUE(colleague.roster_is({{"lyon-a", 0}}));
  EXPECT_TRUE(france.roster_is({{"lyon-a", 3}, {"paris", 3}, {"grenoble", 3}, {"lyon-b", 3}}));
  EXPECT_EQ(france.roster["where"], "France");
}

TEST_P(Nearby, ListsTheOfficeThenTheClosestTiersUpToTheCap) {
  auto relay = deploy({"--max-nearby", "2"});
  Player paris(relay, "paris", "PARIS1", true, from("127.0.0.5"));
  Player grenoble(relay, "grenoble", "GRENOBLE1", true, from("127.0.0.4"));
  Player berlin(relay, "berlin", "BERLIN1", true, from("127.0.0.6"));
  Player colleague(relay, "colleague", "LYON2", false, from("127.0.0.6"));
  Player lyon(relay, "lyon", "LYON1", true, from("127.0.0.2"));
  Player lyon_b(relay, "lyon-b", "LYON2", true, from("127.0.0.3"));

  // Paris is left out.
  EXPECT_TRUE(lyon_b.roster_is({{"colleague", 0}, {"lyon", 1}, {"grenoble", 2}}));
  EXPECT_EQ(lyon_b.roster["where"], "Lyon");
  EXPECT_TRUE(berlin.roster_is({}));

  lyon.ws->send(hello("lyon", "LYON1", false));  // nearby off: gone from every nearby roster
  EXPECT_TRUE(lyon_b.next_roster_is({{"colleague", 0}, {"grenoble", 2}, {"paris", 3}}));
  lyon_b.ws->send(fwd("lyon", {{"t", "challenge"}}));
  lyon_b.ws->send(fwd("grenoble", {{"t", "challenge"}}));
  EXPECT_TRUE(grenoble.ws->next_of_type("fwd").has_value());
  EXPECT_TRUE(lyon.gets_no("fwd"));
}

TEST_P(Nearby, ForwardsToNearbyPeersAndStopsWhenNearbyIsTurnedOff) {
  auto relay = deploy();
  Player lyon(relay, "lyon", "LYON1", true, from("127.0.0.2"));
  Player paris(relay, "paris", "PARIS1", true, from("127.0.0.5"));
  Player berlin(relay, "berlin", "BERLIN1", true, from("127.0.0.6"));
  ASSERT_TRUE(lyon.next_roster_is({{"paris", 3}}));

  lyon.ws->send(fwd("paris", {{"t", "challenge"}}));
  lyon.ws->send(fwd("berlin", {{"t", "challenge"}}));
  ASSERT_TRUE(paris.ws->next_of_type("fwd").has_value());
  EXPECT_TRUE(berlin.gets_no("fwd"));

  paris.ws->send(hello("paris", "PARIS1", false));
  EXPECT_TRUE(lyon.next_roster_is({}));
  EXPECT_EQ(lyon.roster["where"], "Lyon");
  EXPECT_TRUE(paris.next_roster_is({}));
  EXPECT_FALSE(paris.roster.contains("where"));  // in the first roster after the change already
  lyon.ws->send(fwd("paris", {{"t", "challenge"}}));
  EXPECT_TRUE(paris.gets_no("fwd"));
}

INSTANTIATE_TEST_SUITE_P(, Nearby, kEveryTopology, topology_name);

// Which address counts is up to the node a client reaches.
TEST(NearbyBehindAProxy, TakesTheForwardedAddressOnlyWhenTrustingAProxy) {
  const GeoMap map;
  const Headers via_proxy{{"X-Forwarded-For", "203.0.113.1, 198.51.100.20"}};
  {
    RelayProcess relay({"--geo-map", map.path(), "--trust-proxy"});
    Player player(relay, "p", "OFFICE1", true, from("127.0.0.1", via_proxy));
    EXPECT_EQ(player.roster["where"], "Nantes");
  }
  {
    RelayProcess relay({"--geo-map", map.path()});
    Player player(relay, "p", "OFFICE1", true, from("127.0.0.2", via_proxy));
    EXPECT_EQ(player.roster["where"], "Lyon");
  }
}

}  // namespace
}  // namespace quon::relay::testing
