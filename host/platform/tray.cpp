#include "platform/tray.h"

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

}  // namespace

Tray::Tray(const std::string& icon_dir, std::function<void(const std::string&)> on_click)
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
      "quon", "quon", APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir.c_str());
  if (!indicator) {
    gtk_widget_destroy(menu);
    throw std::runtime_error("cannot create the tray icon");
  }
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  indicator_ = indicator;
}

Tray::~Tray() { g_object_unref(static_cast<AppIndicator*>(indicator_)); }

}  // namespace quon
