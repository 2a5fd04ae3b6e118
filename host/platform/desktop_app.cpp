#include "platform/desktop_app.h"

#include <cstdio>
#include <exception>

namespace quon {

DesktopApp::DesktopApp(const char* app_id, bool unique) {
  auto flags =
      static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_OPEN | (unique ? 0 : G_APPLICATION_NON_UNIQUE));
  app_ = gtk_application_new(app_id, flags);
  g_signal_connect(app_, "startup", G_CALLBACK(&DesktopApp::on_gtk_startup), this);
  g_signal_connect(app_, "activate", G_CALLBACK(&DesktopApp::on_activate), this);
  g_signal_connect(app_, "open", G_CALLBACK(&DesktopApp::on_open), this);
}

DesktopApp::~DesktopApp() { g_object_unref(app_); }

void DesktopApp::on_gtk_startup(GApplication* app, gpointer self) {
  auto* desktop = static_cast<DesktopApp*>(self);
  // The popup is hidden most of the time; stay alive without a visible window.
  g_application_hold(app);
  try {
    if (desktop->setup_) desktop->setup_();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error while running Quon: %s\n", error.what());
    desktop->status_ = 1;
    g_application_quit(app);
  }
}

void DesktopApp::on_activate(GApplication*, gpointer self) {
  // A later launch without URLs: the running copy does nothing.
  static_cast<DesktopApp*>(self)->launched_ = true;
}

void DesktopApp::on_open(GApplication*, GFile** files, gint count, gchar*, gpointer self) {
  auto* desktop = static_cast<DesktopApp*>(self);
  std::vector<std::string> urls;
  for (gint i = 0; i < count; ++i) {
    char* uri = g_file_get_uri(files[i]);
    if (g_str_has_prefix(uri, "quon:")) urls.emplace_back(uri);
    g_free(uri);
  }
  // Started as a D-Bus service by an action, the page may already have asked
  // for the launch URLs: later ones then arrive as new URLs.
  if (!desktop->launched_ && !desktop->launch_urls_taken_) {
    desktop->launched_ = true;
    desktop->launch_urls_ = std::move(urls);
  } else if (!urls.empty() && desktop->new_urls_) {
    desktop->new_urls_(std::move(urls));
  }
}

void DesktopApp::add_action(const char* name, std::function<void()> handler) {
  actions_.push_back(std::make_unique<std::function<void()>>(std::move(handler)));
  GSimpleAction* action = g_simple_action_new(name, nullptr);
  g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer handler) {
                     (*static_cast<std::function<void()>*>(handler))();
                   }),
                   actions_.back().get());
  g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action));
  g_object_unref(action);
}

nlohmann::json DesktopApp::take_launch_urls() {
  if (launch_urls_taken_ || launch_urls_.empty()) {
    launch_urls_taken_ = true;
    return nullptr;
  }
  launch_urls_taken_ = true;
  return nlohmann::json(std::move(launch_urls_));
}

int DesktopApp::run(int argc, char** argv) {
  // Only "quon:" URLs travel; any other argument (an option included) is dropped
  // so that GApplication neither rejects it nor opens it as a file. The D-Bus
  // service file starts Quon as a service: it then waits for the call that
  // started it (open, activate or an action) instead of activating itself.
  std::vector<char*> kept{argc > 0 ? argv[0] : const_cast<char*>("quon")};
  for (int i = 1; i < argc; ++i)
    if (g_str_has_prefix(argv[i], "quon:") || g_str_equal(argv[i], "--gapplication-service"))
      kept.push_back(argv[i]);
  kept.push_back(nullptr);
  const int status = g_application_run(G_APPLICATION(app_), static_cast<int>(kept.size()) - 1, kept.data());
  return status_ != 0 ? status_ : status;
}

}  // namespace quon
