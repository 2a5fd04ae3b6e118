#include "popup/position_file.h"

#include <gtest/gtest.h>

#include "support/point_printer.h"
#include "support/test_env.h"

namespace quon {
namespace {

using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

struct ParseCase {
  const char* label;
  const char* text;
  std::optional<Point> position;
};
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.label; }

class ParsePosition : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParsePosition, AcceptsOnlyAnObjectWithNumericXAndY) {
  EXPECT_EQ(parse_position(GetParam().text), GetParam().position);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ParsePosition,
    ::testing::Values(ParseCase{"fractions", R"({"x":100.5,"y":-28.25})", Point{100.5, -28.25}},
                      ParseCase{"integers", R"({"x":3070,"y":25})", Point{3070, 25}},
                      ParseCase{"other_members_and_order", R"( {"y":2, "w":true, "x":1} )", Point{1, 2}},
                      ParseCase{"empty_file", "", std::nullopt},
                      ParseCase{"not_json", "x=1 y=2", std::nullopt},
                      ParseCase{"truncated", R"({"x":1,"y":)", std::nullopt},
                      ParseCase{"array", "[1,2]", std::nullopt}, ParseCase{"null", "null", std::nullopt},
                      ParseCase{"missing_y", R"({"x":1})", std::nullopt},
                      ParseCase{"string_coordinate", R"({"x":"1","y":2})", std::nullopt},
                      ParseCase{"null_coordinate", R"({"x":1,"y":null})", std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(FormatPosition, WritesCompactXThenY) {
  EXPECT_EQ(format_position({100, 28.5}), R"({"x":100.0,"y":28.5})");
  EXPECT_EQ(parse_position(format_position({-0.1, 1e-9})), (Point{-0.1, 1e-9}));
}

class PositionFile : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return data.path() / "nested" / "app.quon.Quon" / "popup_pos.json"; }

  TempDir data;
  ScopedEnv data_home{"XDG_DATA_HOME", (data.path() / "nested").string()};
};

TEST_F(PositionFile, SavingCreatesTheDataDirectoryAndLoadingReadsItBack) {
  PopupPlace saved;
  saved.remember({-640.5, 12});
  save_remembered_position(saved);
  EXPECT_EQ(read_file(file()), R"({"x":-640.5,"y":12.0})");

  PopupPlace loaded;
  load_remembered_position(loaded);
  EXPECT_EQ(loaded.remembered(), (Point{-640.5, 12}));
}

TEST_F(PositionFile, SavingReplacesTheWholeContent) {
  std::filesystem::create_directories(file().parent_path());
  write_file(file(), R"({"x":1000000.0,"y":1000000.0,"padding":"xxxxxxxxxxxxxxxx"})");
  PopupPlace place;
  place.remember({1, 2});
  save_remembered_position(place);
  EXPECT_EQ(read_file(file()), R"({"x":1.0,"y":2.0})");
}

TEST_F(PositionFile, AWriteThatFailsHalfwayKeepsTheLastPosition) {
  std::filesystem::create_directories(file().parent_path());
  write_file(file(), R"({"x":10.0,"y":20.0})");
  PopupPlace place;
  place.remember({-1234.5, 678.25});
  {
    testing::ScopedFileSizeLimit disk_full(8);
    save_remembered_position(place);
  }
  EXPECT_EQ(read_file(file()), R"({"x":10.0,"y":20.0})");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file().parent_path()), {}), 1)
      << "a temporary file was left behind";
}

TEST_F(PositionFile, NothingIsRememberedFromAMissingOrBadFile) {
  PopupPlace place;
  load_remembered_position(place);
  EXPECT_EQ(place.remembered(), std::nullopt);

  std::filesystem::create_directories(file().parent_path());
  write_file(file(), R"({"x":1})");
  load_remembered_position(place);
  EXPECT_EQ(place.remembered(), std::nullopt);

  std::filesystem::remove(file());
  std::filesystem::create_directory(file());  // unreadable as a file
  load_remembered_position(place);
  EXPECT_EQ(place.remembered(), std::nullopt);
}

}  // namespace
}  // namespace quon
