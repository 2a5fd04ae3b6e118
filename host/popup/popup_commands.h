#pragma once

#include <functional>

#include "core/command_table.h"
#include "platform/popup_window.h"
#include "popup/popup_place.h"

namespace quon {

// The popup window "main", or nullptr while it does not exist.
using PopupWindowLookup = std::function<PopupWindow*()>;

// show_popup, hide_popup, resize_popup, popup_focusable and begin_drag.
// `place` must outlive the table.
void register_popup_commands(CommandTable& table, PopupPlace& place, PopupWindowLookup window);

// The window-event handler's part for a "moved" event of the popup: while the
// user drags it, the new position (physical pixels) becomes the remembered one.
void record_popup_move(PopupPlace& place, const PopupWindow& window, int physical_x, int physical_y);

}  // namespace quon
