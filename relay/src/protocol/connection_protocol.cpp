#include "protocol/connection_protocol.h"

#include "protocol/client_frame.h"
#include "protocol/json_scan.h"
#include "protocol/server_frames.h"

namespace quon::relay {
namespace {

// Each changed hello reaches every peer that sees the client, so they come slower than frames.
constexpr BudgetLimits kHelloChanges{.frames_per_second = 1, .burst = 10, .max_throttled_in_a_row = 30};

Clock::duration wait_of(const NextStep& step) {
  const auto* pause = std::get_if<PauseReading>(&step);
  return pause ? pause->wait : Clock::duration::zero();
}

}  // namespace

ConnectionProtocol::ConnectionProtocol(ConnId conn, Location location, Presence& presence, FrameSink& sink,
                                       BudgetLimits budget, Clock::time_point now)
    : conn_(conn),
      location_(std::move(location)),
      presence_(presence),
      sink_(sink),
      budget_(budget, now),
      hello_budget_(kHelloChanges, now) {}

ConnectionProtocol::~ConnectionProtocol() { end(); }

NextStep ConnectionProtocol::on_message(const IncomingMessage& message, Clock::time_point now) {
  if (ended_) return ReadOn{};
  NextStep onward = spend_budget(budget_, now, "too many frames");
  if (std::holds_alternative<CloseConnection>(onward)) return onward;
  if (message.oversized || !message.is_text) return onward;

  auto frame = read_client_frame(message.text);
  if (auto* refusal = std::get_if<HelloRefusal>(&frame))
    return CloseConnection{kClosePolicy, refusal->reason};
  if (auto* hello = std::get_if<Hello>(&frame)) {
    const bool is_change = joined_id_.has_value();
    if (auto refused = on_hello(*hello)) return *refused;
    if (is_change) {
      const NextStep paced = spend_budget(hello_budget_, now, "too many hellos");
      if (std::holds_alternative<CloseConnection>(paced)) return paced;
      if (wait_of(paced) > wait_of(onward)) onward = paced;
    }
  } else if (auto* forward = std::get_if<Forward>(&frame)) {
    if (joined_id_)
      presence_.route(conn_, forward->to,
                      std::make_shared<const std::string>(
                          encode_forward(joined_id_json_, forward->cid_json, forward->data_json)));
  }
  return onward;
}

NextStep ConnectionProtocol::on_control_frame(Clock::time_point now) {
  if (ended_) return ReadOn{};
  return spend_budget(budget_, now, "too many frames");
}

NextStep ConnectionProtocol::spend_budget(RateBudget& budget, Clock::time_point now,
                                          const char* close_reason) {
  const auto decision = budget.take(now);
  if (decision.verdict == RateBudget::Verdict::Disconnect) return CloseConnection{kClosePolicy, close_reason};
  if (decision.verdict == RateBudget::Verdict::Throttle) return PauseReading{decision.wait};
  return ReadOn{};
}

std::optional<CloseConnection> ConnectionProtocol::on_hello(const Hello& hello) {
  Member member{hello.id, hello.name, hello.office, hello.nearby, location_};
  if (!joined_id_) {
    if (presence_.join(conn_, *this, std::move(member)) == Presence::Admission::IdInUse)
      return CloseConnection{kClosePolicy, "id in use"};
    joined_id_ = hello.id;
    joined_id_json_ = json_quoted(hello.id);
    return std::nullopt;
  }
  if (hello.id != *joined_id_) return CloseConnection{kClosePolicy, "id cannot change"};
  presence_.update(conn_, std::move(member));
  return std::nullopt;
}

NextStep ConnectionProtocol::on_hello_deadline() const {
  if (ended_ || joined_id_) return ReadOn{};
  return CloseConnection{kClosePolicy, "no hello"};
}

void ConnectionProtocol::end() {
  if (ended_) return;
  ended_ = true;
  presence_.leave(conn_);
}

void ConnectionProtocol::roster_changed(const Roster& roster) {
  sink_.send(std::make_shared<const std::string>(encode_peers(roster)));
}

void ConnectionProtocol::forwarded(const SharedFrame& frame) { sink_.send(frame); }

void ConnectionProtocol::evicted(const std::string& reason) {
  if (ended_) return;
  ended_ = true;  // presence has already let go of this connection
  sink_.close_later(kClosePolicy, reason);
}

}  // namespace quon::relay
