// Quon's host: the tray, the popup window with the page, and the commands
// and events between them.
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <glib-unix.h>

#include "core/app_paths.h"
#include "core/command_table.h"
#include "core/held_events.h"
#include "core/phase_log.h"
#include "core/relay_origin.h"
#include "hooks/hook_commands.h"
#include "hooks/hook_listener.h"
#include "lan/lan_commands.h"
#include "platform/desktop_app.h"
#include "platform/gtk_popup_window.h"
#include "platform/page_module.h"
#include "platform/tray.h"
#include "popup/popup_commands.h"
#include "popup/popup_place.h"
#include "popup/position_file.h"
#include "util/utility_commands.h"

namespace {

// What start-up builds, torn down in the reverse order by `stop`.
struct Shell {
  std::unique_ptr<quon::Page> page;
  std::unique_ptr<quon::GtkPopupWindow> window;
  std::unique_ptr<quon::Tray> tray;
  std::unique_ptr<quon::HookListenerThread> hooks;

  // Threads that emit into the page end first, so no event outlives it.
  void stop(quon::LanState& lan, quon::HeldEvents& to_page) {
    hooks.reset();
    lan.lan.reset();
    to_page.detach();
    page.reset();
    tray.reset();
    window.reset();
  }
};

gboolean quit_on_signal(gpointer app) {
  static_cast<quon::DesktopApp*>(app)->quit();
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  quon::log_phase("main");
  // Before anything slow: agents' hook requests can connect from here on and
  // wait in the backlog until the listener thread serves them.
  std::optional<quon::HookListener> hook_port = quon::bind_hook_port();
  // Under Wayland run through XWayland: exact window placement needs X11.
  g_setenv("GDK_BACKEND", "x11", FALSE);
  // The card is small: WebKit paints it on the CPU as fast and alike, without
  // the GPU painter's caches (about 18 MB in the web process once the card has
  // shown). Layers are still composited with GL, which its translucency needs.
  // Set before any thread starts, so that WebKit's processes inherit it.
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);

  const bool development = quon::dev_mode();
  quon::DesktopApp app(quon::kAppId.data(), /*unique=*/!development);
  // SIGTERM and SIGINT end the main loop like "Quit Quon", so teardown runs.
  g_unix_signal_add(SIGTERM, quit_on_signal, &app);
  g_unix_signal_add(SIGINT, quit_on_signal, &app);

  quon::PopupPlace place;
  quon::LanState lan;
  Shell shell;
  // Every event for the page goes through here, so that the hook listener and
  // the tray can start before the page exists.
  quon::HeldEvents to_page;

  const std::optional<std::string> relay_origin = quon::relay_origin_override();

  quon::CommandTable commands;
  quon::register_popup_commands(commands, place, [&shell] { return shell.window.get(); });
  quon::register_utility_commands(commands);
  quon::register_hook_commands(commands);

  // The tray menu's items, also application actions for desktops that show no tray.
  const auto on_menu = [&](const std::string& id) {
    if (id == "quit")
      app.quit();
    else
      to_page.emit("tray", id);
  };
  for (const std::string& id : quon::Tray::item_ids())
    app.add_action(id.c_str(), [&on_menu, id] { on_menu(id); });

  // The LAN service's events go to the page, through `to_page` like all others.
  quon::register_lan_commands(commands, lan, to_page);

  // The web view and its window: last in the setup step, after the tray and
  // the hook listener, whose events wait for the page. WebKit is loaded here,
  // not linked, so that the steps before it are not kept waiting.
  const auto start_page = [&](const std::filesystem::path& binary_dir,
                              const std::filesystem::path& page_dir) {
    const quon::PageModule module = quon::PageModule::load(binary_dir);
    quon::log_phase("module");
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    shell.page = module.create_page({
        .page_dir = page_dir,
        .relay_origin = relay_origin,
        .dispatch = [&commands](std::string_view command,
                                const nlohmann::json& args) { return commands.dispatch(command, args); },
        .take_launch_urls = [&app] { return app.take_launch_urls(); },
        .start_drag = [&shell] { shell.window->begin_move_drag(); },
    });
    // Loading first lets WebKit start its processes while the window is built.
    shell.page->load();
    quon::log_phase("page");
    shell.window = std::make_unique<quon::GtkPopupWindow>(app.gtk(), shell.page->widget(), [&](int x, int y) {
      quon::record_popup_move(place, *shell.window, x, y);
    });
    to_page.attach(*shell.page);
    quon::log_phase("window");
  };

  app.on_startup([&] {
    quon::log_phase("startup");
    const std::filesystem::path binary_dir = quon::executable_dir();
    const auto files = quon::find_app_files(binary_dir);
    if (!files) throw std::runtime_error("the page's files are missing beside the quon binary");
    // The tray and the hook listener come before the web view, so that both
    // work as soon as possible after login; their events wait for the page.
    shell.tray = std::make_unique<quon::Tray>(files->icon_dir.string(), std::string(quon::kAppId), on_menu);
    quon::log_phase("tray");
    quon::load_remembered_position(place);
    shell.hooks = quon::spawn_hook_listener(to_page, std::move(hook_port));
    quon::log_phase("hooks");
    app.on_new_urls([&to_page](std::vector<std::string> urls) { to_page.emit("__open-urls", urls); });
    start_page(binary_dir, files->page_dir);
  });

  const int status = app.run(argc, argv);
  shell.stop(lan, to_page);
  return status;
}
