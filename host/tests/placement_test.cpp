#include "popup/placement.h"

#include <gtest/gtest.h>

#include "support/point_printer.h"

namespace quon {
namespace {

// A 1440×900 display whose top-left is at (100, 50).
const Display kDisplay{.left = 100, .top = 50, .width = 1440, .height = 900};

struct FitCase {
  const char* label;
  Point position;
  bool fits;
};
void PrintTo(const FitCase& c, std::ostream* out) { *out << c.label; }

class FitsDisplay : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitsDisplay, ProbesFortyPointsRightAndSixtyAboveTheBottom) {
  EXPECT_EQ(fits_display(GetParam().position, kDisplay), GetParam().fits);
}

INSTANTIATE_TEST_SUITE_P(Edges, FitsDisplay,
                         ::testing::Values(FitCase{"inside", {700, 300}, true},
                                           FitCase{"probe_exactly_at_left_edge", {60, 300}, true},
                                           FitCase{"probe_just_left_of_display", {59.9, 300}, false},
                                           FitCase{"probe_exactly_at_right_edge", {1500, 300}, true},
                                           FitCase{"probe_just_right_of_display", {1500.1, 300}, false},
                                           FitCase{"top_exactly_at_display_top", {700, 50}, true},
                                           FitCase{"top_above_display", {700, 49.9}, false},
                                           FitCase{"top_exactly_sixty_above_bottom", {700, 890}, true},
                                           FitCase{"top_less_than_sixty_above_bottom", {700, 890.1}, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(FitsAnyDisplay, AcceptsAPositionOnAnyDisplayOfTheList) {
  Display left_of_main{.left = -1280, .top = 0, .width = 1280, .height = 1024};
  std::vector<Display> displays{kDisplay, left_of_main};
  EXPECT_TRUE(fits_any_display({-700, 400}, displays));
  EXPECT_FALSE(fits_any_display({-700, 1000}, displays));
  EXPECT_FALSE(fits_any_display({700, 300}, {}));
}

TEST(DefaultDisplay, PrefersTheFirstBuiltInPanelThenTheMainDisplay) {
  Display main{.width = 2560, .main = true};
  Display panel{.left = 2560, .width = 1440, .builtin = true};
  Display second_panel{.left = 4000, .width = 1440, .builtin = true};
  Display other{.left = -1920, .width = 1920};

  std::vector<Display> with_panels{main, panel, second_panel};
  EXPECT_EQ(default_display(with_panels), &with_panels[1]);

  std::vector<Display> without_panel{other, main};
  EXPECT_EQ(default_display(without_panel), &without_panel[1]);

  EXPECT_EQ(default_display({other}), nullptr);
  EXPECT_EQ(default_display({}), nullptr);
}

struct PanelCase {
  const char* label;
  std::vector<Monitor> monitors;
  double height;
};
void PrintTo(const PanelCase& c, std::ostream* out) { *out << c.label; }

class TopPanelHeight : public ::testing::TestWithParam<PanelCase> {};

// The display is 1440 points wide at left 1920; its monitor runs at scale 2.
TEST_P(TopPanelHeight, MeasuresTheWorkAreaOfTheMatchingMonitor) {
  Display display{.left = 1920, .top = 0, .width = 1440, .height = 900};
  EXPECT_DOUBLE_EQ(top_panel_height(display, GetParam().monitors), GetParam().height);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TopPanelHeight,
    ::testing::Values(
        PanelCase{"matching_monitor",
                  {{.x = 3840, .y = 0, .width = 2880, .height = 1800, .workarea_y = 64, .scale = 2}},
                  32},
        PanelCase{"no_panel_at_all",
                  {{.x = 3840, .y = 0, .width = 2880, .height = 1800, .workarea_y = 0, .scale = 2}},
                  0},
        PanelCase{"monitor_below_the_origin",
                  {{.x = 3840, .y = 200, .width = 2880, .height = 1800, .workarea_y = 248, .scale = 2}},
                  24},
        PanelCase{"just_under_the_bound",
                  {{.x = 3840, .y = 0, .width = 2880, .height = 1800, .workarea_y = 159, .scale = 2}},
                  79.5},
        PanelCase{"eighty_points_is_implausible",
                  {{.x = 3840, .y = 0, .width = 2880, .height = 1800, .workarea_y = 160, .scale = 2}},
                  28},
        PanelCase{"negative_is_implausible",
                  {{.x = 3840, .y = 100, .width = 2880, .height = 1800, .workarea_y = 98, .scale = 2}},
                  28},
        PanelCase{"width_within_tolerance",
                  {{.x = 3840, .y = 0, .width = 2883, .height = 1800, .workarea_y = 40, .scale = 2}},
                  20},
        PanelCase{"width_off_by_two_points",
                  {{.x = 3840, .y = 0, .width = 2884, .height = 1800, .workarea_y = 40, .scale = 2}},
                  28},
        PanelCase{"left_off_by_two_points",
                  {{.x = 3844, .y = 0, .width = 2880, .height = 1800, .workarea_y = 40, .scale = 2}},
                  28},
        PanelCase{"no_monitors", {}, 28},
        PanelCase{"first_match_decides",
                  {{.x = 0, .y = 0, .width = 1920, .height = 1080, .workarea_y = 10, .scale = 1},
                   {.x = 3840, .y = 0, .width = 2880, .height = 1800, .workarea_y = 200, .scale = 2},
                   {.x = 3840, .y = 0, .width = 2880, .height = 1800, .workarea_y = 40, .scale = 2}},
                  28}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(DefaultOrigin, CentresThePopupUnderTheTopPanel) {
  Display display{.left = 1920, .top = -200, .width = 1440, .height = 900};
  Monitor monitor{.x = 3840, .y = -400, .width = 2880, .height = 1800, .workarea_y = -350, .scale = 2};
  EXPECT_EQ(default_origin(display, {monitor}), (Point{1920 + 510, -200 + 25}));
  EXPECT_EQ(default_origin(display, {}), (Point{1920 + 510, -200 + 28}));
}

}  // namespace
}  // namespace quon
