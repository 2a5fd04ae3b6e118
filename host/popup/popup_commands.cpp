#include "popup/popup_commands.h"

#include <charconv>
#include <climits>
#include <iostream>
#include <string>

#include "core/app_paths.h"
#include "popup/placement.h"
#include "popup/position_file.h"

namespace quon {
namespace {

double scale_of(const PopupWindow& window) { return window.scale_factor().value_or(1.0); }

// Whole pixels, truncated; a negative or overlarge figure saturates instead of overflowing.
int to_pixels(double value) {
  if (!(value > 0)) return 0;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(value);
}

std::string shortest(double value) {
  char buffer[32];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

// Where the popup goes when nothing remembered fits; nothing when the
// display or monitor lists are unavailable (the window then stays put).
std::optional<Point> default_placement(const PopupWindow& window) {
  auto displays = window.displays();
  if (!displays) return std::nullopt;
  const Display* display = default_display(*displays);
  if (!display) return std::nullopt;
  auto monitors = window.monitors();
  if (!monitors) return std::nullopt;
  Point origin = default_origin(*display, *monitors);
  if (dev_mode())
    std::cerr << "quon: popup origin " << shortest(origin.x) << ' ' << shortest(origin.y) << std::endl;
  return origin;
}

void show(PopupPlace& place, PopupWindow& window) {
  place.dragging = false;
  std::optional<Point> target;
  if (auto remembered = place.remembered()) {
    auto displays = window.displays();
    if (displays && fits_any_display(*remembered, *displays)) target = remembered;
  }
  if (!target) target = default_placement(window);
  if (target) window.set_position(target->x, target->y);
  window.set_focusable(false);
  window.show();
}

void hide(PopupPlace& place, PopupWindow* window) {
  if (window) window->hide();
  place.dragging = false;
  save_remembered_position(place);
}

void resize(PopupWindow& window, double height) {
  double scale = scale_of(window);
  window.set_size(to_pixels(kPopupWidth * scale), to_pixels(height * scale));
}

void set_focusable(PopupWindow& window, bool on) {
  window.set_focusable(on);
  if (on) window.focus();
}

}  // namespace

void register_popup_commands(CommandTable& table, PopupPlace& place, PopupWindowLookup window) {
  table.add("show_popup", {}, [&place, window](const json&) -> json {
    if (PopupWindow* popup = window()) show(place, *popup);
    return nullptr;
  });
  table.add("hide_popup", {}, [&place, window](const json&) -> json {
    hide(place, window());
    return nullptr;
  });
  table.add("resize_popup", {{"height", ArgType::Number}}, [window](const json& args) -> json {
    if (PopupWindow* popup = window()) resize(*popup, args.at("height").get<double>());
    return nullptr;
  });
  table.add("popup_focusable", {{"on", ArgType::Boolean}}, [window](const json& args) -> json {
    if (PopupWindow* popup = window()) set_focusable(*popup, args.at("on").get<bool>());
    return nullptr;
  });
  table.add("begin_drag", {}, [&place](const json&) -> json {
    place.dragging = true;
    return nullptr;
  });
}

void record_popup_move(PopupPlace& place, const PopupWindow& window, int physical_x, int physical_y) {
  if (!place.dragging) return;
  double scale = scale_of(window);
  place.remember({physical_x / scale, physical_y / scale});
}

}  // namespace quon
