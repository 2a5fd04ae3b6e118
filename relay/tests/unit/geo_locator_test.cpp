#include <gtest/gtest.h>

#include "geo/geo_locator.hpp"
#include "support/mmdb_writer.hpp"
#include "support/temp_dir.hpp"

namespace quon::relay {
namespace {

const Location kLyon{"Lyon", "Auvergne-Rh\xC3\xB4ne-Alpes", "France"};
const Location kBerlin{"Berlin", "Land Berlin", "Germany"};
const Location kOverride{"Testville", "Testshire", "Testland"};

class GeoLocatorTest : public ::testing::Test {
 protected:
  GeoLocatorTest() {
    testing::writeFile(mapPath, R"({
      "198.51.100.1": {"city": "Testville", "region": "Testshire", "country": "Testland"},
      "2001:db8::7": {"country": "Testland"}
    })");
    testing::writeFile(databasePath,
                       testing::buildCityMmdb(
                           {{"198.51.100.1", kLyon}, {"198.51.100.2", kLyon}, {"203.0.113.40", kBerlin}}));
  }

  testing::TempDir dir;
  std::string mapPath = dir / "geo.json";
  std::string databasePath = dir / "geo.mmdb";
};

TEST_F(GeoLocatorTest, ReadsCityRegionAndCountryFromTheDatabase) {
  GeoLocator geo(std::nullopt, databasePath);
  EXPECT_EQ(geo.locate("198.51.100.2"), kLyon);
  EXPECT_EQ(geo.locate("203.0.113.40"), kBerlin);
  EXPECT_EQ(geo.locate("::ffff:203.0.113.40"), kBerlin);
  EXPECT_EQ(geo.locate("203.0.113.41"), Location{});
  EXPECT_EQ(geo.locate("not an address"), Location{});
}

TEST_F(GeoLocatorTest, TheMapIsConsultedBeforeTheDatabase) {
  GeoLocator geo(mapPath, databasePath);
  EXPECT_EQ(geo.locate("198.51.100.1"), kOverride);
  EXPECT_EQ(geo.locate("198.51.100.2"), kLyon);
  EXPECT_EQ(geo.locate("2001:DB8::7"), (Location{"", "", "Testland"}));
}

TEST_F(GeoLocatorTest, WithoutFilesNothingIsKnown) {
  GeoLocator geo(std::nullopt, std::nullopt);
  EXPECT_EQ(geo.locate("198.51.100.1"), Location{});
}

TEST_F(GeoLocatorTest, ReportsFilesItCannotUse) {
  testing::writeFile(dir / "bad.json", R"({"not-an-ip": {"city": "X"}})");
  testing::writeFile(dir / "list.json", R"([1, 2])");
  testing::writeFile(dir / "junk.mmdb", "not a database");
  EXPECT_THROW(GeoLocator(dir / "missing.json", std::nullopt), GeoError);
  EXPECT_THROW(GeoLocator(dir / "bad.json", std::nullopt), GeoError);
  EXPECT_THROW(GeoLocator(dir / "list.json", std::nullopt), GeoError);
  EXPECT_THROW(GeoLocator(std::nullopt, dir / "junk.mmdb"), GeoError);
}

}  // namespace
}  // namespace quon::relay
