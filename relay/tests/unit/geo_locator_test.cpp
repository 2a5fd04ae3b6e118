#include <gtest/gtest.h>

#include "geo/geo_locator.h"
#include "support/files.h"
#include "support/mmdb_writer.h"

namespace quon::relay {
namespace {

const Location kLyon{"Lyon", "Auvergne-Rh\xC3\xB4ne-Alpes", "France"};
const Location kBerlin{"Berlin", "Land Berlin", "Germany"};
const Location kOverride{"Testville", "Testshire", "Testland"};

class GeoLocatorTest : public ::testing::Test {
 protected:
  GeoLocatorTest() {
    testing::write_file(map_path_, R"({
      "198.51.100.1": {"city": "Testville", "region": "Testshire", "country": "Testland"},
      "2001:db8::7": {"country": "Testland"}
    })");
    testing::write_file(database_path_,
                        testing::build_city_mmdb(
                            {{"198.51.100.1", kLyon}, {"198.51.100.2", kLyon}, {"203.0.113.40", kBerlin}}));
  }

  testing::TempDir dir_;
  std::string map_path_ = dir_ / "geo.json";
  std::string database_path_ = dir_ / "geo.mmdb";
};

TEST_F(GeoLocatorTest, ReadsCityRegionAndCountryFromTheDatabase) {
  GeoLocator geo(std::nullopt, database_path_);
  EXPECT_EQ(geo.locate("198.51.100.2"), kLyon);
  EXPECT_EQ(geo.locate("203.0.113.40"), kBerlin);
  EXPECT_EQ(geo.locate("::ffff:203.0.113.40"), kBerlin);
  EXPECT_EQ(geo.locate("203.0.113.41"), Location{});
  EXPECT_EQ(geo.locate("not an address"), Location{});
}

TEST_F(GeoLocatorTest, TheMapIsConsultedBeforeTheDatabase) {
  GeoLocator geo(map_path_, database_path_);
  EXPECT_EQ(geo.locate("198.51.100.1"), kOverride);
  EXPECT_EQ(geo.locate("198.51.100.2"), kLyon);
  EXPECT_EQ(geo.locate("2001:DB8::7"), (Location{"", "", "Testland"}));
}

TEST_F(GeoLocatorTest, WithoutFilesNothingIsKnown) {
  GeoLocator geo(std::nullopt, std::nullopt);
  EXPECT_EQ(geo.locate("198.51.100.1"), Location{});
}

TEST_F(GeoLocatorTest, ReportsFilesItCannotUse) {
  testing::write_file(dir_ / "bad.json", R"({"not-an-ip": {"city": "X"}})");
  testing::write_file(dir_ / "list.json", R"([1, 2])");
  testing::write_file(dir_ / "junk.mmdb", "not a database");
  EXPECT_THROW(GeoLocator(dir_ / "missing.json", std::nullopt), GeoError);
  EXPECT_THROW(GeoLocator(dir_ / "bad.json", std::nullopt), GeoError);
  EXPECT_THROW(GeoLocator(dir_ / "list.json", std::nullopt), GeoError);
  EXPECT_THROW(GeoLocator(std::nullopt, dir_ / "junk.mmdb"), GeoError);
}

}  // namespace
}  // namespace quon::relay
