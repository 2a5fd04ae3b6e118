#pragma once
// A private redis-server on a free loopback port, without persistence, for one test.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace quon::relay::testing {

class RedisServer {
 public:
  // The redis-server program on PATH, if any.
  static std::optional<std::string> program();

  // Starts it and waits until it accepts connections; throws when it does not.
  RedisServer();
  ~RedisServer();
  RedisServer(const RedisServer&) = delete;
  RedisServer& operator=(const RedisServer&) = delete;

  std::string url() const { return "redis://127.0.0.1:" + std::to_string(port_); }
  // Stops it (its data is gone), and starts it again on the same port.
  void stop();
  void start();

 private:
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace quon::relay::testing
