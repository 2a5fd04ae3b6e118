#include "popup/popup_commands.h"

#include <gtest/gtest.h>

#include "support/fake_popup_window.h"
#include "support/point_printer.h"
#include "support/test_env.h"

namespace quon {
namespace {

using testing::FakePopupWindow;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;

// A laptop (1440×900 points at scale 2, 25-point top panel) to the right of
// an external 2560×1440 display that is the main one.
const Display kExternal{.left = 0, .top = 0, .width = 2560, .height = 1440, .main = true};
const Display kLaptop{.left = 2560, .top = 0, .width = 1440, .height = 900, .builtin = true};
const Monitor kExternalMonitor{.x = 0, .y = 0, .width = 2560, .height = 1440, .workarea_y = 32, .scale = 1};
const Monitor kLaptopMonitor{.x = 5120, .y = 0, .width = 2880, .height = 1800, .workarea_y = 50, .scale = 2};
const Point kLaptopOrigin{2560 + 510, 25};

class PopupCommands : public ::testing::Test {
 protected:
  PopupCommands() {
    window.display_list = std::vector<Display>{kExternal, kLaptop};
    window.monitor_list = std::vector<Monitor>{kExternalMonitor, kLaptopMonitor};
    register_popup_commands(table, place, [this] { return window_exists ? &window : nullptr; });
  }

  void run(const char* command, json args = json::object()) {
    DispatchResult result = table.dispatch(command, args);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.value.is_null());
  }

  std::filesystem::path position_file() const { return data.path() / "app.quon.Quon" / "popup_pos.json"; }

  // Moves reported by the window system while the user drags, in physical pixels.
  void moved_to(int x, int y) { record_popup_move(place, window, x, y); }

  TempDir data;
  ScopedEnv data_home{"XDG_DATA_HOME", data.path().string()};
  ScopedEnv no_dev_mode{"QUON_DEV", std::nullopt};
  FakePopupWindow window;
  bool window_exists = true;
  PopupPlace place;
  CommandTable table;
};

TEST_F(PopupCommands, FirstShowGoesToTheBuiltInPanelCentredUnderItsTopPanel) {
  window.focusable = true;
  run("show_popup");
  ASSERT_TRUE(window.position);
  EXPECT_EQ((Point{window.position->first, window.position->second}), kLaptopOrigin);
  EXPECT_TRUE(window.visible);
  EXPECT_FALSE(window.focused);
  EXPECT_EQ(window.calls, (std::vector<std::string>{"set_position", "set_focusable(false)", "show"}));
}

TEST_F(PopupCommands, WithoutABuiltInPanelTheMainDisplayIsUsed) {
  Display left_of_main{.left = -1920, .top = 0, .width = 1920, .height = 1080};
  window.display_list = std::vector<Display>{left_of_main, kExternal};
  run("show_popup");
  EXPECT_EQ(window.position, (std::pair<double, double>{1070, 32}));
}

TEST_F(PopupCommands, ARememberedPositionThatStillFitsIsUsed) {
  place.remember({3000, 400});
  run("show_popup");
  EXPECT_EQ(window.position, (std::pair<double, double>{3000, 400}));
}

TEST_F(PopupCommands, APositionOnADisconnectedDisplayFallsBackAndIsKept) {
  place.remember({-1500, 300});  // on a display left of the main one, now gone
  run("show_popup");
  EXPECT_EQ(window.position, (std::pair<double, double>{kLaptopOrigin.x, kLaptopOrigin.y}));

  run("hide_popup");
  EXPECT_EQ(read_file(position_file()), R"({"x":-1500.0,"y":300.0})");
  EXPECT_EQ(place.remembered(), (Point{-1500, 300}));
}

TEST_F(PopupCommands, WithoutDisplayOrMonitorListsTheWindowShowsWhereItWas) {
  struct Case {
    const char* label;
    bool displays;
    bool monitors;
    bool remembered;
  };
  for (Case c : {Case{"no displays", false, true, false}, Case{"no displays, remembered", false, true, true},
                 Case{"no monitors", true, false, false}}) {
    SCOPED_TRACE(c.label);
    FakePopupWindow fresh;
    if (c.displays) fresh.display_list = window.display_list;
    if (c.monitors) fresh.monitor_list = window.monitor_list;
    PopupPlace fresh_place;
    if (c.remembered) fresh_place.remember({100, 100});
    CommandTable fresh_table;
    register_popup_commands(fresh_table, fresh_place, [&fresh] { return &fresh; });
    ASSERT_TRUE(fresh_table.dispatch("show_popup", json::object()).ok);
    EXPECT_EQ(fresh.calls, (std::vector<std::string>{"set_focusable(false)", "show"}));
  }
}

TEST_F(PopupCommands, DevelopmentModeReportsTheDefaultOrigin) {
  ScopedEnv dev{"QUON_DEV", ""};
  ::testing::internal::CaptureStderr();
  run("show_popup");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quon: popup origin 3070 25\n");

  window.display_list =
      std::vector<Display>{{.left = 0, .top = 0, .width = 1441, .height = 900, .main = true}};
  window.monitor_list = std::vector<Monitor>{};
  ::testing::internal::CaptureStderr();
  run("show_popup");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quon: popup origin 510.5 28\n");

  place.remember({100, 100});
  ::testing::internal::CaptureStderr();
  run("show_popup");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "a remembered position is not a computed origin";
}

TEST_F(PopupCommands, TheOriginIsNotReportedOutsideDevelopmentMode) {
  ::testing::internal::CaptureStderr();
  run("show_popup");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(PopupCommands, ADragFollowedByAHideSavesTheLastRecordedPosition) {
  window.scale = 2;
  run("begin_drag");
  moved_to(600, 200);
  moved_to(801, 401);
  run("hide_popup");
  EXPECT_EQ(read_file(position_file()), R"({"x":400.5,"y":200.5})");
}

TEST_F(PopupCommands, ADragWithoutAHideLeavesTheFileAlone) {
  run("begin_drag");
  moved_to(600, 200);
  EXPECT_EQ(place.remembered(), (Point{600, 200}));
  EXPECT_FALSE(std::filesystem::exists(position_file()));
}

TEST_F(PopupCommands, MovesAreRecordedOnlyWhileDragging) {
  moved_to(10, 10);
  EXPECT_EQ(place.remembered(), std::nullopt);

  run("begin_drag");
  run("hide_popup");
  moved_to(20, 20);
  EXPECT_EQ(place.remembered(), std::nullopt) << "hide ends the drag";
}

TEST_F(PopupCommands, AShowAfterADragPlacesThereWithoutRecordingItsOwnMove) {
  window.scale = 2;
  // The window manager reports the show's own move a few pixels off.
  window.on_moved = [this](double x, double y) { moved_to(int(x * 2) + 13, int(y * 2) + 7); };
  run("begin_drag");
  moved_to(6000, 300);
  run("show_popup");
  EXPECT_EQ(window.position, (std::pair<double, double>{3000, 150}));
  EXPECT_EQ(place.remembered(), (Point{3000, 150}));
  EXPECT_FALSE(place.dragging);
}

TEST_F(PopupCommands, MoveRecordingFallsBackToScaleOne) {
  window.scale = std::nullopt;
  run("begin_drag");
  moved_to(333, 77);
  EXPECT_EQ(place.remembered(), (Point{333, 77}));
}

TEST_F(PopupCommands, ResizeKeepsTheWidthAndTruncatesToWholePixels) {
  struct Case {
    double height;
    std::optional<double> scale;
    std::pair<int, int> size;
  };
  for (Case c : {Case{300.4, 2.0, {840, 600}}, Case{120, std::nullopt, {420, 120}},
                 Case{99.99, 1.5, {630, 149}}, Case{-5, 1.0, {420, 0}}, Case{1e12, 1.0, {420, INT_MAX}}}) {
    SCOPED_TRACE(c.height);
    window.scale = c.scale;
    run("resize_popup", {{"height", c.height}});
    EXPECT_EQ(window.size, c.size);
  }
}

TEST_F(PopupCommands, FocusableOnFocusesAndOffOnlyRefusesFocus) {
  run("popup_focusable", {{"on", true}});
  EXPECT_EQ(window.calls, (std::vector<std::string>{"set_focusable(true)", "focus"}));

  window.calls.clear();
  run("popup_focusable", {{"on", false}});
  EXPECT_EQ(window.calls, (std::vector<std::string>{"set_focusable(false)"}));
}

TEST_F(PopupCommands, ShowingMakesTheWindowUnfocusableAgain) {
  run("popup_focusable", {{"on", true}});
  run("show_popup");
  EXPECT_FALSE(window.focusable);
}

TEST_F(PopupCommands, WithoutAWindowTheCommandsAnswerNull) {
  window_exists = false;
  run("show_popup");
  run("resize_popup", {{"height", 200}});
  run("popup_focusable", {{"on", true}});
  run("hide_popup");
  EXPECT_TRUE(window.calls.empty());
}

TEST_F(PopupCommands, AHideWithNothingRememberedWritesNoFile) {
  run("hide_popup");
  EXPECT_FALSE(std::filesystem::exists(position_file().parent_path()));
}

TEST_F(PopupCommands, AnUnwritableDataDirectoryKeepsThePositionInMemory) {
  testing::write_file(data.path() / "blocker", "");
  ScopedEnv blocked{"XDG_DATA_HOME", (data.path() / "blocker").string()};
  place.remember({10, 20});
  run("hide_popup");
  EXPECT_EQ(place.remembered(), (Point{10, 20}));
  EXPECT_FALSE(window.visible);
}

}  // namespace
}  // namespace quon
