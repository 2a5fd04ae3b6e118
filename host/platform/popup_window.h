#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quon {

// A display as the placement logic sees it: bounds in logical points in the
// global desktop space (origin top-left of the primary display, y down).
struct Display {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  bool builtin = false;  // a laptop panel (eDP, LVDS, DSI output)
  bool main = false;     // the primary display
};

// A monitor as the window system reports it, in physical pixels.
struct Monitor {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int workarea_y = 0;  // top of the work area (below any top panel)
  double scale = 1.0;
};

// The popup window "main" as the host's commands drive it. The GTK
// implementation lives beside this header; tests use a fake.
class PopupWindow {
 public:
  virtual ~PopupWindow() = default;
  virtual void set_position(double x, double y) = 0;  // logical points
  virtual void set_size(int width, int height) = 0;   // physical pixels
  virtual void show() = 0;                            // never takes focus
  virtual void hide() = 0;
  virtual void set_focusable(bool on) = 0;
  virtual void focus() = 0;
  virtual std::optional<double> scale_factor() const = 0;
  virtual std::optional<std::vector<Display>> displays() const = 0;  // in the system's order
  virtual std::optional<std::vector<Monitor>> monitors() const = 0;
};

}  // namespace quon
