#pragma once

#include <vector>

#include "platform/popup_window.h"
#include "popup/popup_place.h"

namespace quon {

inline constexpr double kPopupWidth = 420;  // logical points, fixed

// A remembered top-left corner still belongs on `display` when a strip of the
// popup near its left edge and a margin below its top edge lie on it.
bool fits_display(Point position, const Display& display);
bool fits_any_display(Point position, const std::vector<Display>& displays);

// The display the popup opens on when nothing remembered fits: the first
// built-in panel, else the main display; nullptr when there is neither.
const Display* default_display(const std::vector<Display>& displays);

// The top panel's height on `display` in points, measured from the monitor
// that shows it; a fallback when no monitor matches or the figure is implausible.
double top_panel_height(const Display& display, const std::vector<Monitor>& monitors);

// Horizontally centred on `display`, just under its top panel.
Point default_origin(const Display& display, const std::vector<Monitor>& monitors);

}  // namespace quon
