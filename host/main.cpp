// Quon's host: the tray, the popup window with the page, and the commands
// and events between them.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/app_paths.h"
#include "core/command_table.h"
#include "hooks/hook_commands.h"
#include "hooks/hook_listener.h"
#include "lan/lan_commands.h"
#include "platform/desktop_app.h"
#include "platform/gtk_popup_window.h"
#include "platform/page_view.h"
#include "platform/tray.h"
#include "popup/popup_commands.h"
#include "popup/popup_place.h"
#include "popup/position_file.h"
#include "util/utility_commands.h"

namespace {

struct Shell {
  std::unique_ptr<quon::PageView> page;
  std::unique_ptr<quon::GtkPopupWindow> window;
  std::unique_ptr<quon::Tray> tray;
};

}  // namespace

int main(int argc, char** argv) {
  // Under Wayland run through XWayland: exact window placement needs X11.
  g_setenv("GDK_BACKEND", "x11", FALSE);

  const bool development = quon::dev_mode();
  quon::DesktopApp app(quon::kAppId.data(), /*unique=*/!development);

  quon::PopupPlace place;
  quon::LanState lan;
  Shell shell;

  quon::CommandTable commands;
  quon::register_popup_commands(commands, place, [&shell] { return shell.window.get(); });
  quon::register_utility_commands(commands);
  quon::register_hook_commands(commands);

  app.on_startup([&] {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    shell.page = std::make_unique<quon::PageView>(
        commands, QUON_PAGE_DIR,
        quon::PageView::Hooks{[&app] { return app.take_launch_urls(); },
                              [&shell] { shell.window->begin_move_drag(); }});
    // The LAN service's events go to the page, so its commands come with it (before the page loads).
    quon::register_lan_commands(commands, lan, *shell.page);
    // Loading first lets WebKit start its processes while the window is built.
    shell.page->load();
    shell.window = std::make_unique<quon::GtkPopupWindow>(app.gtk(), shell.page->widget(), [&](int x, int y) {
      quon::record_popup_move(place, *shell.window, x, y);
    });
    app.on_new_urls([&shell](std::vector<std::string> urls) { shell.page->emit("__open-urls", urls); });

    shell.tray = std::make_unique<quon::Tray>(QUON_ICON_DIR, [&](const std::string& id) {
      if (id == "quit")
        app.quit();
      else
        shell.page->emit("tray", id);
    });
    quon::load_remembered_position(place);
    quon::spawn_hook_listener(*shell.page);
  });

  const int status = app.run(argc, argv);
  lan.lan.reset();
  // The hook listener's thread lives as long as the process and may still
  // emit into the page: leave the page standing and end here.
  std::fflush(nullptr);
  std::_Exit(status);
}
