#pragma once
// Cross-origin access to /api: only the page's own origin(s) may call it from a browser.
#include <string>
#include <string_view>
#include <vector>

#include "http/http_types.h"

namespace quon::relay {

// The origin of a page served from quon-app://main/…, as WebKit sends it.
inline constexpr std::string_view kPageOrigin = "quon-app://main";

class CorsPolicy {
 public:
  explicit CorsPolicy(std::vector<std::string> allowed_origins);

  // A request without Origin comes from a non-browser client and is let through; a browser
  // request must come from an allowed origin.
  bool admits(std::string_view origin) const;

  // Adds the response headers that let an admitted browser page read the response.
  void allow_read(std::string_view origin, HttpResponse& response) const;

  // The answer to an OPTIONS preflight for a POST endpoint.
  HttpResponse preflight(const HttpRequest& request) const;

 private:
  std::vector<std::string> allowed_;
};

}  // namespace quon::relay
