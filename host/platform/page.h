#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <gtk/gtk.h>

#include "core/command_table.h"
#include "core/event_sink.h"

namespace quon {

// The popup's web page as the host sees it. The WebKit side lives in a module
// loaded after start-up (page_module.h), so nothing here names a WebKit type.
class Page : public EventSink {
 public:
  // The view to put in the popup window; owned by the page.
  virtual GtkWidget* widget() const = 0;
  // Starts loading the page; events emitted meanwhile wait for it.
  virtual void load() = 0;
};

// What the page needs from the host.
struct PageSetup {
  std::filesystem::path page_dir;  // the built page: index.html and its files
  // When given, replaces the built page's relay origin.
  std::optional<std::string> relay_origin;
  // Runs a page command. Commands run on the host's side of the seam, so that
  // their exceptions never cross into the module.
  std::function<DispatchResult(std::string_view command, const json& args)> dispatch;
  std::function<json()> take_launch_urls;  // the launch URLs, once; then null
  std::function<void()> start_drag;        // native move-drag under the pointer
};

// The module's one entry point, by this name; the caller owns the result.
using CreatePage = Page*(const PageSetup& setup);
inline constexpr const char* kCreatePageSymbol = "quon_create_page";

}  // namespace quon
