#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/popup_window.h"

namespace quon::testing {

// Records what the host asks of the popup window; answers the display,
// monitor and scale queries from its public fields.
class FakePopupWindow : public PopupWindow {
 public:
  std::optional<double> scale = 1.0;
  std::optional<std::vector<Display>> display_list;
  std::optional<std::vector<Monitor>> monitor_list;
  // Called after each set_position, as the window system would report the move.
  std::function<void(double x, double y)> on_moved;

  std::optional<std::pair<double, double>> position;
  std::optional<std::pair<int, int>> size;
  bool visible = false;
  bool focusable = true;
  bool focused = false;
  std::vector<std::string> calls;

  void set_position(double x, double y) override {
    calls.push_back("set_position");
    position = {x, y};
    if (on_moved) on_moved(x, y);
  }
  void set_size(int width, int height) override {
    calls.push_back("set_size");
    size = {width, height};
  }
  void show() override {
    calls.push_back("show");
    visible = true;
  }
  void hide() override {
    calls.push_back("hide");
    visible = false;
  }
  void set_focusable(bool on) override {
    calls.push_back(on ? "set_focusable(true)" : "set_focusable(false)");
    focusable = on;
  }
  void focus() override {
    calls.push_back("focus");
    focused = true;
  }
  std::optional<double> scale_factor() const override { return scale; }
  std::optional<std::vector<Display>> displays() const override { return display_list; }
  std::optional<std::vector<Monitor>> monitors() const override { return monitor_list; }
};

}  // namespace quon::testing
