#pragma once
// The HTTP exchange as the endpoints see it, apart from the socket library.
#include <string>
#include <utility>
#include <vector>

namespace quon::relay {

struct HttpRequest {
  std::string method;  // "GET", "POST", "OPTIONS", …
  std::string target;  // path and query as sent
  std::string origin;  // the Origin header, empty when absent
  std::string content_type;
  std::string preflight_method;  // Access-Control-Request-Method
  std::string body;
  std::string client_address;  // as worked out by client_address.hpp
};

struct HttpResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

}  // namespace quon::relay
