// Nearby play over the real relay, with locations from --geo-map: tiers, `where`, forwarding.
#include <gmock/gmock.h>

#include "contract/helpers.h"

namespace quon::relay::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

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

class Nearby : public ::testing::Test {
 protected:
  Nearby() { write_file(map_path(), kGeoMap); }
  std::string map_path() const { return dir_ / "geo.json"; }

  TempDir dir_;
};

TEST_F(Nearby, RanksPlayersByTheAreaTheyShareAndNamesTheNarrowest) {
  RelayProcess relay({"--geo-map", map_path()});
  Player lyon_a(relay, "lyon-a", "LYON1", true, from("127.0.0.2"));
  EXPECT_EQ(lyon_a.roster["where"], "Lyon");
  Player paris(relay, "paris", "PARIS1", true, from("127.0.0.5"));
  Player berlin(relay, "berlin", "BERLIN1", true, from("127.0.0.6"));
  Player grenoble(relay, "grenoble", "GRENOBLE1", true, from("127.0.0.4"));
  Player lyon_b(relay, "lyon-b", "LYON2", true, from("127.0.0.3"));
  Player shy(relay, "shy", "SHY1", false, from("127.0.0.3"));
  Player colleague(relay, "colleague", "LYON1", false, from("127.0.0.6"));
  Player france(relay, "france", "FRANCE1", true, from("127.0.0.7"));

  EXPECT_THAT(peers_of(lyon_b.roster), ElementsAre(Pair("lyon-a", 1), Pair("grenoble", 2), Pair("paris", 3)));
  EXPECT_EQ(lyon_b.roster["where"], "Lyon");
  EXPECT_THAT(peers_of(berlin.roster), IsEmpty());
  EXPECT_EQ(berlin.roster["where"], "Berlin");
  EXPECT_THAT(peers_of(shy.roster), IsEmpty());
  EXPECT_FALSE(shy.roster.contains("where"));
  EXPECT_THAT(peers_of(colleague.roster), ElementsAre(Pair("lyon-a", 0)));
  EXPECT_EQ(france.roster["where"], "France");
  EXPECT_THAT(peers_of(france.roster),
              ElementsAre(Pair("lyon-a", 3), Pair("paris", 3), Pair("grenoble", 3), Pair("lyon-b", 3)));
}

TEST_F(Nearby, ForwardsToNearbyPeersAndStopsWhenNearbyIsTurnedOff) {
  RelayProcess relay({"--geo-map", map_path()});
  Player lyon(relay, "lyon", "LYON1", true, from("127.0.0.2"));
  Player paris(relay, "paris", "PARIS1", true, from("127.0.0.5"));
  Player berlin(relay, "berlin", "BERLIN1", true, from("127.0.0.6"));
  lyon.next_roster();

  lyon.ws->send(fwd("paris", {{"t", "challenge"}}));
  lyon.ws->send(fwd("berlin", {{"t", "challenge"}}));
  ASSERT_TRUE(paris.ws->next_of_type("fwd").has_value());
  EXPECT_FALSE(berlin.ws->next_of_type("fwd", std::chrono::milliseconds(300)).has_value());

  paris.ws->send(hello("paris", "PARIS1", false));
  EXPECT_THAT(peers_of(lyon.next_roster()), IsEmpty());
  EXPECT_EQ(lyon.roster["where"], "Lyon");
  EXPECT_FALSE(paris.next_roster().contains("where"));
  lyon.ws->send(fwd("paris", {{"t", "challenge"}}));
  EXPECT_FALSE(paris.ws->next_of_type("fwd", std::chrono::milliseconds(300)).has_value());
}

TEST_F(Nearby, TakesTheForwardedAddressOnlyWhenTrustingAProxy) {
  const Headers via_proxy{{"X-Forwarded-For", "203.0.113.1, 198.51.100.20"}};
  {
    RelayProcess relay({"--geo-map", map_path(), "--trust-proxy"});
    Player player(relay, "p", "OFFICE1", true, from("127.0.0.1", via_proxy));
    EXPECT_EQ(player.roster["where"], "Nantes");
  }
  {
    RelayProcess relay({"--geo-map", map_path()});
    Player player(relay, "p", "OFFICE1", true, from("127.0.0.2", via_proxy));
    EXPECT_EQ(player.roster["where"], "Lyon");
  }
}

}  // namespace
}  // namespace quon::relay::testing
