#include "popup/placement.h"

#include <cmath>

namespace quon {
namespace {

constexpr double kProbeOffset = 40;   // a remembered x is tested this far right
constexpr double kBottomMargin = 60;  // a remembered top must stay this far above the bottom
constexpr double kFallbackPanelHeight = 28;
constexpr double kMaxPanelHeight = 80;  // exclusive; taller means a misreading
constexpr double kMonitorMatchTolerance = 2;

bool shows(const Monitor& monitor, const Display& display) {
  return std::abs(monitor.width / monitor.scale - display.width) < kMonitorMatchTolerance &&
         std::abs(monitor.x / monitor.scale - display.left) < kMonitorMatchTolerance;
}

}  // namespace

bool fits_display(Point position, const Display& display) {
  double probe_x = position.x + kProbeOffset;
  return display.left <= probe_x && probe_x <= display.left + display.width && display.top <= position.y &&
         position.y <= display.top + display.height - kBottomMargin;
}

bool fits_any_display(Point position, const std::vector<Display>& displays) {
  for (const Display& display : displays)
    if (fits_display(position, display)) return true;
  return false;
}

const Display* default_display(const std::vector<Display>& displays) {
  for (const Display& display : displays)
    if (display.builtin) return &display;
  for (const Display& display : displays)
    if (display.main) return &display;
  return nullptr;
}

double top_panel_height(const Display& display, const std::vector<Monitor>& monitors) {
  for (const Monitor& monitor : monitors) {
    if (!shows(monitor, display)) continue;
    double height = (monitor.workarea_y - monitor.y) / monitor.scale;
    return height >= 0 && height < kMaxPanelHeight ? height : kFallbackPanelHeight;
  }
  return kFallbackPanelHeight;
}

Point default_origin(const Display& display, const std::vector<Monitor>& monitors) {
  return {display.left + (display.width - kPopupWidth) * 0.5,
          display.top + top_panel_height(display, monitors)};
}

}  // namespace quon
