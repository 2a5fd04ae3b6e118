#include "platform/page_view.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <type_traits>

#include "core/app_paths.h"
#include "core/phase_log.h"
#include "core/relay_origin.h"
#include "platform/bridge_script.h"

namespace quon {
namespace {

constexpr const char* kScheme = "quon-app";
constexpr const char* kPageUrl = "quon-app://main/index.html";

std::string to_script_json(const json& value) {
  // ASCII-only output keeps U+2028/U+2029 and bad UTF-8 out of the script.
  return value.dump(-1, ' ', true, json::error_handler_t::replace);
}

const char* mime_type(const std::filesystem::path& file) {
  const std::string ext = file.extension().string();
  if (ext == ".html") return "text/html";
  if (ext == ".js") return "text/javascript";
  if (ext == ".css") return "text/css";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  return "application/octet-stream";
}

WebKitWebContext* make_context() {
  WebKitWebsiteDataManager* data = nullptr;
  if (auto dir = data_dir()) {
    const std::string base = (*dir / "webkit").string();
    const std::string cache = (*dir / "webkit-cache").string();
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                           cache.c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // One small page, no browsing: the leanest cache model is enough.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        kScheme);
  return context;
}

WebKitSettings* make_settings() {
  return webkit_settings_new_with_settings(
      "enable-developer-extras", dev_mode() ? TRUE : FALSE, "enable-write-console-messages-to-stdout",
      dev_mode() ? TRUE : FALSE, "enable-webgl", FALSE, "enable-webaudio", FALSE, "enable-media-stream",
      FALSE, "enable-page-cache", FALSE, "enable-html5-database", FALSE, "enable-smooth-scrolling", FALSE,
      "javascript-can-open-windows-automatically", FALSE, nullptr);
}

gboolean only_own_pages(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) webkit_policy_decision_ignore(decision);
    return type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  }
  auto* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!g_str_has_prefix(uri, "quon-app://")) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void reply_json(JSCValue* message, WebKitScriptMessageReply* reply, const json& value) {
  JSCContext* context = jsc_value_get_context(message);
  // A NULL reply value crashes WebKit; null must be a real JS null.
  JSCValue* answer = value.is_null() ? jsc_value_new_null(context)
                                     : jsc_value_new_from_json(context, to_script_json(value).c_str());
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
}

}  // namespace

PageView::PageView(PageSetup setup) : setup_(std::move(setup)) {
  WebKitWebContext* context = make_context();
  webkit_web_context_register_uri_scheme(context, kScheme, &PageView::serve, this, nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-with-reply-received::quon", G_CALLBACK(&PageView::on_message),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "quon", nullptr);

  WebKitSettings* settings = make_settings();
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                       content, "settings", settings, nullptr));
  g_object_ref_sink(view_);
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);

  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &clear);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&PageView::on_load_changed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(only_own_pages), nullptr);
  // A crashed web process leaves a blank card; start the page again.
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                     auto* page = static_cast<PageView*>(self);
                     page->loaded_ = false;
                     page->load();
                   }),
                   this);
}

PageView::~PageView() {
  // The window may outlive the page at shutdown: the view goes now, and with
  // it every callback into this object.
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
  g_signal_handlers_disconnect_by_data(view_, this);
  gtk_widget_destroy(GTK_WIDGET(view_));
  g_object_unref(view_);
}

void PageView::load() { webkit_web_view_load_uri(view_, kPageUrl); }

gboolean PageView::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                              gpointer self) {
  auto* page = static_cast<PageView*>(self);
  json call = json::parse(jsc_value_to_json(message, 0), nullptr, false);
  if (!call.is_object() || !call.contains("command") || !call["command"].is_string()) {
    webkit_script_message_reply_return_error_message(reply, "malformed command call");
    return TRUE;
  }
  const std::string command = call["command"];
  const json args = call.value("args", json::object());
  if (dev_mode() && !page->first_command_seen_) {
    // Start-up benchmarks read this line.
    page->first_command_seen_ = true;
    std::fprintf(stderr, "quon: first command %s at %lld ms\n", command.c_str(),
                 static_cast<long long>(g_get_real_time() / 1000));
  }

  if (command == "__launch_urls") {
    reply_json(message, reply, page->setup_.take_launch_urls());
    return TRUE;
  }
  if (command == "__start_drag") {
    page->setup_.start_drag();
    reply_json(message, reply, nullptr);
    return TRUE;
  }
  DispatchResult result = page->setup_.dispatch(command, args);
  if (result.ok)
    reply_json(message, reply, result.value);
  else
    webkit_script_message_reply_return_error_message(reply, result.error.c_str());
  return TRUE;
}

void PageView::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_COMMITTED) log_phase("page-committed");
  if (event == WEBKIT_LOAD_FINISHED) {
    log_phase("page-loaded");
    static_cast<PageView*>(self)->flush_pending();
  }
}

void PageView::serve(WebKitURISchemeRequest* request, gpointer self) {
  auto* page = static_cast<PageView*>(self);
  // The built page is one flat directory; anything else is not ours to serve.
  static const std::regex plain_name("/[A-Za-z0-9_-][A-Za-z0-9._-]*");
  const std::string path = webkit_uri_scheme_request_get_path(request);
  std::string body;
  bool found = false;
  if (std::regex_match(path, plain_name)) {
    std::ifstream in(page->setup_.page_dir / path.substr(1), std::ios::binary);
    if (in) {
      body.assign(std::istreambuf_iterator<char>(in), {});
      found = true;
      if (page->setup_.relay_origin && path == "/index.html")
        body = with_relay_origin(body, *page->setup_.relay_origin);
    }
  }
  if (!found) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s not found", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body.size()), mime_type(path));
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void PageView::emit(std::string_view event, json payload) {
  std::string script =
      "window.__quonDeliver(" + to_script_json(std::string(event)) + "," + to_script_json(payload) + ")";
  struct Delivery {
    PageView* page;
    std::string script;
  };
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        auto* delivery = static_cast<Delivery*>(data);
        delivery->page->deliver_on_main(std::move(delivery->script));
        return G_SOURCE_REMOVE;
      },
      new Delivery{this, std::move(script)}, +[](gpointer data) { delete static_cast<Delivery*>(data); });
}

void PageView::deliver_on_main(std::string script) {
  if (!loaded_) {
    pending_.push_back(std::move(script));
    return;
  }
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void PageView::flush_pending() {
  loaded_ = true;
  std::vector<std::string> scripts;
  scripts.swap(pending_);
  for (const std::string& script : scripts)
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
}

}  // namespace quon

// The module's entry point, the one symbol it exports.
extern "C" __attribute__((visibility("default"))) quon::Page* quon_create_page(const quon::PageSetup& setup) {
  return new quon::PageView(setup);
}
static_assert(std::is_same_v<decltype(quon_create_page), quon::CreatePage>);
