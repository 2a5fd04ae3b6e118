#pragma once

#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "platform/page.h"

namespace quon {

// The web view that shows the page: serves the built page from the
// "quon-app" scheme, answers the page's command calls through the host's
// dispatch, and delivers events (queued until the page has loaded). Built
// into the page module only.
class PageView : public Page {
 public:
  explicit PageView(PageSetup setup);
  ~PageView() override;
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  GtkWidget* widget() const override { return GTK_WIDGET(view_); }
  void load() override;

  // Any thread.
  void emit(std::string_view event, nlohmann::json payload) override;

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void serve(WebKitURISchemeRequest* request, gpointer self);

  void deliver_on_main(std::string script);
  void flush_pending();

  const PageSetup setup_;
  WebKitWebView* view_ = nullptr;

  bool first_command_seen_ = false;
  // Main thread only: events reach here through the main loop.
  bool loaded_ = false;
  std::vector<std::string> pending_;  // event scripts waiting for the page
};

}  // namespace quon
