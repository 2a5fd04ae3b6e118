#include <gtest/gtest.h>

#include "presence/roster.h"

namespace quon::relay {
namespace {

const Location kLyon{"Lyon", "Auvergne-Rhone-Alpes", "France"};
const Location kGrenoble{"Grenoble", "Auvergne-Rhone-Alpes", "France"};
const Location kParis{"Paris", "Ile-de-France", "France"};
const Location kBerlin{"Berlin", "Berlin", "Germany"};
const Location kParisTexas{"Paris", "Texas", "United States"};
const Location kDallas{"Dallas", "Texas", "United States"};

Member member(const char* office, bool nearby, Location location) {
  return {"id", "name", office, nearby, std::move(location)};
}

TEST(Roster, TierRanksTheClosestSharedArea) {
  struct Case {
    const char* label;
    Member a;
    Member b;
    std::optional<int> tier;
  };
  const Case cases[] = {
      {"same office, nearby off", member("OFF1", false, {}), member("OFF1", false, {}), 0},
      {"same office beats same city", member("OFF1", true, kLyon), member("OFF1", true, kLyon), 0},
      {"same city", member("OFF1", true, kLyon), member("OFF2", true, kLyon), 1},
      {"same region", member("OFF1", true, kLyon), member("OFF2", true, kGrenoble), 2},
      {"same country", member("OFF1", true, kLyon), member("OFF2", true, kParis), 3},
      {"other country", member("OFF1", true, kLyon), member("OFF2", true, kBerlin), {}},
      {"city names alike, regions differ",
       member("OFF1", true, kParis),
       member("OFF2", true, kParisTexas),
       {}},
      {"same region abroad", member("OFF1", true, kParisTexas), member("OFF2", true, kDallas), 2},
      {"one has nearby off", member("OFF1", true, kLyon), member("OFF2", false, kLyon), {}},
      {"location unknown", member("OFF1", true, {}), member("OFF2", true, {}), {}},
      {"country only", member("OFF1", true, {"", "", "France"}), member("OFF2", true, {"", "", "France"}), 3},
      {"other office, nearby off", member("OFF1", false, kLyon), member("OFF2", false, kLyon), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tier_between(c.a, c.b), c.tier) << c.label;
    EXPECT_EQ(tier_between(c.b, c.a), c.tier) << c.label << " (other way round)";
  }
}

TEST(Roster, WhereNamesTheNarrowestKnownAreaWhileNearbyIsOn) {
  EXPECT_EQ(where_of(member("OFF1", true, kLyon)), "Lyon");
  EXPECT_EQ(where_of(member("OFF1", true, {"", "Bavaria", "Germany"})), "Bavaria");
  EXPECT_EQ(where_of(member("OFF1", true, {"", "", "Germany"})), "Germany");
  EXPECT_EQ(where_of(member("OFF1", true, {})), std::nullopt);
  EXPECT_EQ(where_of(member("OFF1", false, kLyon)), std::nullopt);
}

}  // namespace
}  // namespace quon::relay
