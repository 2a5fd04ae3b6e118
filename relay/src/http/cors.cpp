#include "http/cors.h"

#include <algorithm>

namespace quon::relay {

CorsPolicy::CorsPolicy(std::vector<std::string> allowed_origins) : allowed_(std::move(allowed_origins)) {}

bool CorsPolicy::admits(std::string_view origin) const {
  return origin.empty() || std::find(allowed_.begin(), allowed_.end(), origin) != allowed_.end();
}

void CorsPolicy::allow_read(std::string_view origin, HttpResponse& response) const {
  response.headers.emplace_back("Vary", "Origin");
  if (!origin.empty() && admits(origin))
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
}

HttpResponse CorsPolicy::preflight(const HttpRequest& request) const {
  HttpResponse response;
  response.status = 204;
  response.headers.emplace_back("Vary", "Origin");
  if (request.origin.empty() || !admits(request.origin) || request.preflight_method != "POST") {
    response.status = 403;
    return response;
  }
  response.headers.emplace_back("Access-Control-Allow-Origin", request.origin);
  response.headers.emplace_back("Access-Control-Allow-Methods", "POST");
  response.headers.emplace_back("Access-Control-Allow-Headers", "content-type");
  response.headers.emplace_back("Access-Control-Max-Age", "600");
  return response;
}

}  // namespace quon::relay
