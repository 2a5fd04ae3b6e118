#pragma once
// What RedisPresence needs from a Redis connection, apart from sockets: commands with replies,
// sharded subscriptions that survive reconnecting, and news of the connection coming and going.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quon::relay {

struct RedisReply {
  enum class Type { Nil, Status, Error, Integer, String, Array };
  Type type = Type::Nil;
  std::string text;  // String, Status and Error
  long long integer = 0;
  std::vector<RedisReply> elements;

  bool failed() const { return type == Type::Error; }
};

class RedisLink {
 public:
  using ReplyHandler = std::function<void(const RedisReply&)>;

  virtual ~RedisLink() = default;

  // Sends a command; `on_reply` gets its answer, or an Error reply when the connection is lost
  // first. While disconnected the command is not sent and `on_reply` gets an Error at once.
  virtual void command(std::vector<std::string> arguments, ReplyHandler on_reply = {}) = 0;
  // SSUBSCRIBE / SUNSUBSCRIBE. Subscriptions are kept across reconnects.
  virtual void subscribe(const std::string& channel) = 0;
  virtual void unsubscribe(const std::string& channel) = 0;
  virtual bool connected() const = 0;
};

// What the link reports, on the relay's thread.
class RedisLinkEvents {
 public:
  // Both connections are up (again); subscriptions are being restored.
  virtual void on_connected() = 0;
  // Redis was lost: pending replies have failed and nothing is delivered until on_connected.
  virtual void on_disconnected() = 0;
  // A channel's subscription took effect (after subscribe(), or again after reconnecting).
  virtual void on_subscribed(std::string_view channel) = 0;
  virtual void on_message(std::string_view channel, std::string_view payload) = 0;
  // Once a second, connected or not.
  virtual void on_tick(std::chrono::steady_clock::time_point now) = 0;
  // After each batch of the calls above and of reply handlers.
  virtual void on_settled() = 0;

 protected:
  ~RedisLinkEvents() = default;
};

}  // namespace quon::relay
