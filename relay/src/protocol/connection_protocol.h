#pragma once
// The /ws protocol of one connection, apart from the socket: what each incoming message does,
// and what the transport should do next.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "presence/presence.h"
#include "protocol/hello.h"
#include "protocol/rate_budget.h"

namespace quon::relay {

// Where the protocol's output goes: the connection's write queue.
class FrameSink {
 public:
  virtual void send(const SharedFrame& frame) = 0;
  // Ends the connection with a close frame (later, not from inside the caller's loop).
  virtual void close_later(std::uint16_t code, const std::string& reason) = 0;

 protected:
  ~FrameSink() = default;
};

// One complete WebSocket message as the transport received it. An oversized message has been
// discarded while reading, so its text is empty.
struct IncomingMessage {
  std::string_view text;
  bool is_text = true;
  bool oversized = false;
};

// What the transport does after a message.
struct ReadOn {};
struct PauseReading {
  Clock::duration wait;
};
struct CloseConnection {
  std::uint16_t code;
  std::string reason;
};
using NextStep = std::variant<ReadOn, PauseReading, CloseConnection>;

inline constexpr std::uint16_t kClosePolicy = 1008;  // RFC 6455 policy violation

class ConnectionProtocol final : public PresenceClient {
 public:
  ConnectionProtocol(ConnId conn, Location location, Presence& presence, FrameSink& sink, BudgetLimits budget,
                     Clock::time_point now);
  ~ConnectionProtocol();
  ConnectionProtocol(const ConnectionProtocol&) = delete;
  ConnectionProtocol& operator=(const ConnectionProtocol&) = delete;

  NextStep on_message(const IncomingMessage& message, Clock::time_point now);

  // A ping or pong from the client: it spends the frame budget like a message.
  NextStep on_control_frame(Clock::time_point now);

  // The connection has had its time to say hello.
  NextStep on_hello_deadline() const;

  // The connection is ending: leave presence now, nothing is delivered after this.
  void end();

  bool has_joined() const { return joined_id_.has_value(); }

  void roster_changed(const Roster& roster) override;
  void forwarded(const SharedFrame& frame) override;
  void evicted(const std::string& reason) override;

 private:
  static NextStep spend_budget(RateBudget& budget, Clock::time_point now, const char* close_reason);
  std::optional<CloseConnection> on_hello(const Hello& hello);

  ConnId conn_;
  Location location_;
  Presence& presence_;
  FrameSink& sink_;
  RateBudget budget_;
  RateBudget hello_budget_;  // for hellos after the first
  std::optional<std::string> joined_id_;
  std::string joined_id_json_;  // the id as a JSON string, for forwarded frames
  bool ended_ = false;
};

}  // namespace quon::relay
