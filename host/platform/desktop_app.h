#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

namespace quon {

// The GtkApplication around Quon: one copy per session unless `unique` is
// off, "quon" URLs from the launch and from later launches, and exit.
class DesktopApp {
 public:
  DesktopApp(const char* app_id, bool unique);
  ~DesktopApp();
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  GtkApplication* gtk() const { return app_; }

  // Runs once in the primary copy, before the main loop; a throw ends the run.
  void on_startup(std::function<void()> setup) { setup_ = std::move(setup); }
  // URLs handed over by a later launch while this copy runs.
  void on_new_urls(std::function<void(std::vector<std::string>)> handler) { new_urls_ = std::move(handler); }

  // An application action, reachable on D-Bus (org.freedesktop.Application
  // ActivateAction, `gapplication action`): the desktop entry's actions use
  // these where no tray shows the menu.
  void add_action(const char* name, std::function<void()> handler);

  // The launch URLs as a JSON array (null when there were none); null after the first call.
  nlohmann::json take_launch_urls();

  // Arguments other than "quon:" URLs and --gapplication-service (D-Bus
  // activation) are ignored.
  int run(int argc, char** argv);
  void quit() { g_application_quit(G_APPLICATION(app_)); }

 private:
  static void on_gtk_startup(GApplication*, gpointer self);
  static void on_activate(GApplication*, gpointer self);
  static void on_open(GApplication*, GFile** files, gint count, gchar*, gpointer self);

  GtkApplication* app_;
  std::function<void()> setup_;
  std::function<void(std::vector<std::string>)> new_urls_;
  std::vector<std::unique_ptr<std::function<void()>>> actions_;
  bool launched_ = false;
  bool launch_urls_taken_ = false;
  std::vector<std::string> launch_urls_;
  int status_ = 0;
};

}  // namespace quon
