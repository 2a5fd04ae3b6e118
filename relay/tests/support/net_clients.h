#pragma once
// WebSocket and HTTP clients for the contract tests (Boost.Beast stays in net_clients.cpp).
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quon::relay::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct ClientOptions {
  std::string source_address = "127.0.0.1";  // any 127.x.y.z: lets a test pick its location
  Headers headers;
  bool tls = false;  // wss, accepting any certificate
};

class WsClient {
 public:
  // Connects to ws://127.0.0.1:<port>/ws; throws when the upgrade fails.
  explicit WsClient(std::uint16_t port, ClientOptions options = {});
  ~WsClient();

  void send(const nlohmann::json& frame);
  void send_text(std::string text);
  void send_binary(std::string bytes);

  // The next text frame as sent; nothing when none comes within `timeout` or the socket closed.
  std::optional<std::string> next_text(std::chrono::milliseconds timeout = std::chrono::seconds(3));
  // The next text frame as JSON; nothing when none comes within `timeout` or the socket closed.
  std::optional<nlohmann::json> next(std::chrono::milliseconds timeout = std::chrono::seconds(3));
  // The next frame of type `type`, skipping frames of other types.
  std::optional<nlohmann::json> next_of_type(const std::string& type,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(3));
  // True when no frame at all arrives within `quiet`.
  bool stays_quiet(std::chrono::milliseconds quiet = std::chrono::milliseconds(300));

  // Waits for the relay to close the connection.
  bool wait_for_close(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  std::uint16_t close_code() const;
  std::string close_reason() const;

  // Closes from this side (normal closure).
  void close();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

struct HttpResult {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// One request to http(s)://127.0.0.1:<port><target>; throws when there is no answer.
HttpResult http_request(std::uint16_t port, const std::string& method, const std::string& target,
                        const Headers& headers = {}, const std::string& body = {}, bool tls = false);

}  // namespace quon::relay::testing
