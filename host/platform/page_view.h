#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "core/command_table.h"
#include "core/event_sink.h"

namespace quon {

// The web view that shows the page: serves the built page from the
// "quon-app" scheme, answers the page's command calls from the command
// table, and delivers events (queued until the page has loaded).
class PageView : public EventSink {
 public:
  struct Hooks {
    std::function<json()> take_launch_urls;  // the launch URLs, once; then null
    std::function<void()> start_drag;        // native move-drag under the pointer
  };

  // `relay_origin`, when given, replaces the built page's relay origin.
  PageView(const CommandTable& commands, std::filesystem::path page_dir, Hooks hooks,
           std::optional<std::string> relay_origin = std::nullopt);
  ~PageView() override;
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  GtkWidget* widget() const { return GTK_WIDGET(view_); }
  void load();

  // Any thread.
  void emit(std::string_view event, nlohmann::json payload) override;

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void serve(WebKitURISchemeRequest* request, gpointer self);

  void deliver_on_main(std::string script);
  void flush_pending();

  const CommandTable& commands_;
  std::filesystem::path page_dir_;
  Hooks hooks_;
  std::optional<std::string> relay_origin_;
  WebKitWebView* view_ = nullptr;

  bool first_command_seen_ = false;
  // Main thread only: events reach here through the main loop.
  bool loaded_ = false;
  std::vector<std::string> pending_;  // event scripts waiting for the page
};

}  // namespace quon
