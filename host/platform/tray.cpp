#include "platform/tray.h"

#include <cstdio>
#include <stdexcept>

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

namespace quon {
namespace {

struct Item {
  const char* id;
  const char* label;
};

constexpr Item kItems[] = {
    {"play", "Play a game now"},     {"connect", "Connect agents\u2026"},
    {"nearby", "Nearby play\u2026"}, {"uninstall", "Remove agent hooks"},
    {"quit", "Quit Quon"},
};

// Panels that show StatusNotifierItem icons register this name; without it the
// tray icon is invisible (e.g. GNOME without its AppIndicator extension).
bool tray_host_present() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      1000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned;
}

}  // namespace

Tray::Tray(const std::string& icon_dir, const std::string& icon_name,
           std::function<void(const std::string&)> on_click)
    : indicator_(nullptr), on_click_(std::move(on_click)) {
  GtkWidget* menu = gtk_menu_new();
  for (const Item& item : kItems) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.label);
    if (!entry) throw std::runtime_error(std::string("cannot create the tray item ") + item.id);
    g_object_set_data(G_OBJECT(entry), "quon-id", const_cast<char*>(item.id));
    g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* clicked, gpointer self) {
                       const char* id =
                           static_cast<const char*>(g_object_get_data(G_OBJECT(clicked), "quon-id"));
                       static_cast<Tray*>(self)->on_click_(id);
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    gtk_widget_show(entry);
  }

  AppIndicator* indicator = app_indicator_new_with_path(
      "quon", icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir.c_str());
  if (!indicator) {
    gtk_widget_destroy(menu);
    throw std::runtime_error("cannot create the tray icon");
  }
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  indicator_ = indicator;

  if (!tray_host_present())
    std::fprintf(
        stderr,
        "quon: this desktop shows no tray icons (no StatusNotifierWatcher on the session bus); "
        "Quon runs on: right-click Quon in your applications for \"Play a game now\" and the rest of "
        "its menu\n");
}

std::vector<std::string> Tray::item_ids() {
  std::vector<std::string> ids;
  for (const Item& item : kItems) ids.emplace_back(item.id);
  return ids;
}

Tray::~Tray() { g_object_unref(static_cast<AppIndicator*>(indicator_)); }

}  // namespace quon
