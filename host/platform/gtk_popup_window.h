#pragma once

#include <functional>

#include <gtk/gtk.h>

#include "platform/popup_window.h"

namespace quon {

// The popup window "main": undecorated, transparent, always on top, off the
// taskbar, 420×120 at first, hidden until the page asks for it.
class GtkPopupWindow : public PopupWindow {
 public:
  // on_moved receives the new top-left in physical pixels.
  GtkPopupWindow(GtkApplication* app, GtkWidget* content, std::function<void(int, int)> on_moved);
  ~GtkPopupWindow() override;
  GtkPopupWindow(const GtkPopupWindow&) = delete;
  GtkPopupWindow& operator=(const GtkPopupWindow&) = delete;

  void set_position(double x, double y) override;
  void set_size(int width, int height) override;
  void show() override;
  void hide() override;
  void set_focusable(bool on) override;
  void focus() override;
  std::optional<double> scale_factor() const override;
  std::optional<std::vector<Display>> displays() const override;
  std::optional<std::vector<Monitor>> monitors() const override;

  // Moves the window with the pointer until the button is released.
  void begin_move_drag();

 private:
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  void update_shape();

  GtkWindow* window_;
  std::function<void(int, int)> on_moved_;
};

}  // namespace quon
