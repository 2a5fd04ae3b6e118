#include "platform/gtk_popup_window.h"

#include <cmath>
#include <string_view>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace quon {
namespace {

constexpr int kWidth = 420;
constexpr int kInitialHeight = 120;
constexpr int kCornerRadius = 20;

bool is_builtin_output(const char* name) {
  if (!name) return false;
  const std::string_view output(name);
  for (std::string_view prefix : {"eDP", "LVDS", "DSI"})
    if (output.starts_with(prefix)) return true;
  return false;
}

gboolean clear_background(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  return FALSE;
}

// Without a compositor transparent pixels show black, so cut the window to
// the card's rounded outline instead (hard-edged, but the right shape).
cairo_region_t* rounded_region(int width, int height, int radius) {
  cairo_region_t* region = cairo_region_create();
  for (int y = 0; y < height; ++y) {
    double inset = 0;
    const double dy =
        y < radius ? radius - y - 0.5 : (y >= height - radius ? y - (height - radius) + 0.5 : 0);
    if (dy > 0) inset = radius - std::sqrt(std::max(0.0, radius * radius - dy * dy));
    const int left = static_cast<int>(std::round(inset));
    const cairo_rectangle_int_t row{left, y, width - 2 * left, 1};
    if (row.width > 0) cairo_region_union_rectangle(region, &row);
  }
  return region;
}

}  // namespace

GtkPopupWindow::GtkPopupWindow(GtkApplication* app, GtkWidget* content,
                               std::function<void(int, int)> on_moved)
    : window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))), on_moved_(std::move(on_moved)) {
  g_object_ref_sink(window_);
  gtk_window_set_application(window_, app);
  gtk_window_set_title(window_, "Quon");
  gtk_window_set_decorated(window_, FALSE);
  gtk_window_set_keep_above(window_, TRUE);
  gtk_window_set_skip_taskbar_hint(window_, TRUE);
  gtk_window_set_skip_pager_hint(window_, TRUE);
  gtk_window_set_focus_on_map(window_, FALSE);
  gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_UTILITY);

  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window_), rgba);
  gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
  g_signal_connect(window_, "draw", G_CALLBACK(clear_background), nullptr);
  g_signal_connect_swapped(
      window_, "size-allocate",
      G_CALLBACK(+[](gpointer self) { static_cast<GtkPopupWindow*>(self)->update_shape(); }), this);
  g_signal_connect_swapped(
      screen, "composited-changed",
      G_CALLBACK(+[](gpointer self) { static_cast<GtkPopupWindow*>(self)->update_shape(); }), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(&GtkPopupWindow::on_configure), this);
  // Closing is the page's business; the window is never destroyed.
  g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);

  gtk_container_add(GTK_CONTAINER(window_), content);
  gtk_widget_show(content);
  set_size(kWidth, kInitialHeight);
  gtk_widget_realize(GTK_WIDGET(window_));
}

GtkPopupWindow::~GtkPopupWindow() {
  g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(GTK_WIDGET(window_)), this);
  gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(window_);
}

void GtkPopupWindow::update_shape() {
  GtkWidget* widget = GTK_WIDGET(window_);
  if (gdk_screen_is_composited(gtk_widget_get_screen(widget))) {
    gtk_widget_shape_combine_region(widget, nullptr);
    return;
  }
  cairo_region_t* region = rounded_region(gtk_widget_get_allocated_width(widget),
                                          gtk_widget_get_allocated_height(widget), kCornerRadius);
  gtk_widget_shape_combine_region(widget, region);
  cairo_region_destroy(region);
}

gboolean GtkPopupWindow::on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self) {
  auto* popup = static_cast<GtkPopupWindow*>(self);
  const int scale = gtk_widget_get_scale_factor(widget);
  popup->on_moved_(event->x * scale, event->y * scale);
  return FALSE;
}

void GtkPopupWindow::set_position(double x, double y) {
  gtk_window_move(window_, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
}

void GtkPopupWindow::set_size(int width, int height) {
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  const int logical_width = std::max(1, width / scale);
  const int logical_height = std::max(1, height / scale);
  // GTK's own "not resizable" sizes the window to the web view's natural
  // height, which is the current viewport: it could grow but never shrink.
  // Pinning the minimum and maximum to the size keeps the user from
  // resizing it while the page still sets it.
  GdkGeometry pinned{};
  pinned.min_width = pinned.max_width = logical_width;
  pinned.min_height = pinned.max_height = logical_height;
  gtk_window_set_geometry_hints(window_, nullptr, &pinned,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  gtk_window_resize(window_, logical_width, logical_height);
}

void GtkPopupWindow::show() { gtk_widget_show(GTK_WIDGET(window_)); }

void GtkPopupWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }

void GtkPopupWindow::set_focusable(bool on) { gtk_window_set_accept_focus(window_, on); }

void GtkPopupWindow::focus() {
  guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_)); gdk && GDK_IS_X11_WINDOW(gdk))
    time = gdk_x11_get_server_time(gdk);
#endif
  gtk_window_present_with_time(window_, time);
}

std::optional<double> GtkPopupWindow::scale_factor() const {
  return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
}

std::optional<std::vector<Display>> GtkPopupWindow::displays() const {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  const int count = gdk_display_get_n_monitors(display);
  if (count <= 0) return std::nullopt;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  std::vector<Display> result;
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle bounds;
    gdk_monitor_get_geometry(monitor, &bounds);
    result.push_back(Display{static_cast<double>(bounds.x), static_cast<double>(bounds.y),
                             static_cast<double>(bounds.width), static_cast<double>(bounds.height),
                             is_builtin_output(gdk_monitor_get_model(monitor)),
                             monitor == primary || (!primary && i == 0)});
  }
  return result;
}

std::optional<std::vector<Monitor>> GtkPopupWindow::monitors() const {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  const int count = gdk_display_get_n_monitors(display);
  if (count <= 0) return std::nullopt;
  std::vector<Monitor> result;
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle bounds;
    GdkRectangle work;
    gdk_monitor_get_geometry(monitor, &bounds);
    gdk_monitor_get_workarea(monitor, &work);
    result.push_back(Monitor{bounds.x * scale, bounds.y * scale, bounds.width * scale, bounds.height * scale,
                             work.y * scale, static_cast<double>(scale)});
  }
  return result;
}

void GtkPopupWindow::begin_move_drag() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window_, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
}

}  // namespace quon
