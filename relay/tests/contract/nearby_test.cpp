// Nearby play over the real relay, with locations from --geo-map: tiers, `where`, forwarding.
#include <gmock/gmock.h>

#include "contract/helpers.hpp"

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
  Nearby() { writeFile(mapPath(), kGeoMap); }
  std::string mapPath() const { return dir / "geo.json"; }

  TempDir dir;
};

TEST_F(Nearby, RanksPlayersByTheAreaTheyShareAndNamesTheNarrowest) {
  RelayProcess relay({"--geo-map", mapPath()});
  Player lyonA(relay, "lyon-a", "LYON1", true, from("127.0.0.2"));
  EXPECT_EQ(lyonA.roster["where"], "Lyon");
  Player paris(relay, "paris", "PARIS1", true, from("127.0.0.5"));
  Player berlin(relay, "berlin", "BERLIN1", true, from("127.0.0.6"));
  Player grenoble(relay, "grenoble", "GRENOBLE1", true, from("127.0.0.4"));
  Player lyonB(relay, "lyon-b", "LYON2", true, from("127.0.0.3"));
  Player shy(relay, "shy", "SHY1", false, from("127.0.0.3"));
  Player colleague(relay, "colleague", "LYON1", false, from("127.0.0.6"));
  Player france(relay, "france", "FRANCE1", true, from("127.0.0.7"));

  EXPECT_THAT(peersOf(lyonB.roster), ElementsAre(Pair("lyon-a", 1), Pair("grenoble", 2), Pair("paris", 3)));
  EXPECT_EQ(lyonB.roster["where"], "Lyon");
  EXPECT_THAT(peersOf(berlin.roster), IsEmpty());
  EXPECT_EQ(berlin.roster["where"], "Berlin");
  EXPECT_THAT(peersOf(shy.roster), IsEmpty());
  EXPECT_FALSE(shy.roster.contains("where"));
  EXPECT_THAT(peersOf(colleague.roster), ElementsAre(Pair("lyon-a", 0)));
  EXPECT_EQ(france.roster["where"], "France");
  EXPECT_THAT(peersOf(france.roster),
              ElementsAre(Pair("lyon-a", 3), Pair("paris", 3), Pair("grenoble", 3), Pair("lyon-b", 3)));
}

TEST_F(Nearby, ForwardsToNearbyPeersAndStopsWhenNearbyIsTurnedOff) {
  RelayProcess relay({"--geo-map", mapPath()});
  Player lyon(relay, "lyon", "LYON1", true, from("127.0.0.2"));
  Player paris(relay, "paris", "PARIS1", true, from("127.0.0.5"));
  Player berlin(relay, "berlin", "BERLIN1", true, from("127.0.0.6"));
  lyon.nextRoster();

  lyon.ws->send(fwd("paris", {{"t", "challenge"}}));
  lyon.ws->send(fwd("berlin", {{"t", "challenge"}}));
  ASSERT_TRUE(paris.ws->nextOfType("fwd").has_value());
  EXPECT_FALSE(berlin.ws->nextOfType("fwd", std::chrono::milliseconds(300)).has_value());

  paris.ws->send(hello("paris", "PARIS1", false));
  EXPECT_THAT(peersOf(lyon.nextRoster()), IsEmpty());
  EXPECT_EQ(lyon.roster["where"], "Lyon");
  EXPECT_FALSE(paris.nextRoster().contains("where"));
  lyon.ws->send(fwd("paris", {{"t", "challenge"}}));
  EXPECT_FALSE(paris.ws->nextOfType("fwd", std::chrono::milliseconds(300)).has_value());
}

TEST_F(Nearby, TakesTheForwardedAddressOnlyWhenTrustingAProxy) {
  const Headers viaProxy{{"X-Forwarded-For", "203.0.113.1, 198.51.100.20"}};
  {
    RelayProcess relay({"--geo-map", mapPath(), "--trust-proxy"});
    Player player(relay, "p", "OFFICE1", true, from("127.0.0.1", viaProxy));
    EXPECT_EQ(player.roster["where"], "Nantes");
  }
  {
    RelayProcess relay({"--geo-map", mapPath()});
    Player player(relay, "p", "OFFICE1", true, from("127.0.0.2", viaProxy));
    EXPECT_EQ(player.roster["where"], "Lyon");
  }
}

}  // namespace
}  // namespace quon::relay::testing
