#include "protocol/connection_protocol.h"

#include "protocol/client_frame.h"
#include "protocol/json_scan.h"
#include "protocol/server_frames.h"

namespace quon::relay {

ConnectionProtocol::ConnectionProtocol(ConnId conn, Location location, Presence& presence, FrameSink& sink,
                                       BudgetLimits budget, Clock::time_point now)
    : conn_(conn), location_(std::move(location)), presence_(presence), sink_(sink), budget_(budget, now) {}

ConnectionProtocol::~ConnectionProtocol() { end(); }

NextStep ConnectionProtocol::on_message(const IncomingMessage& message, Clock::time_point now) {
  if (ended_) return ReadOn{};
  const auto decision = budget_.take(now);
  if (decision.verdict == RateBudget::Verdict::Disconnect)
    return CloseConnection{kClosePolicy, "too many frames"};
  NextStep onward = ReadOn{};
  if (decision.verdict == RateBudget::Verdict::Throttle) onward = PauseReading{decision.wait};
  if (message.oversized || !message.is_text) return onward;

  auto frame = read_client_frame(message.text);
  if (auto* refusal = std::get_if<HelloRefusal>(&frame))
    return CloseConnection{kClosePolicy, refusal->reason};
  if (auto* hello = std::get_if<Hello>(&frame)) {
    if (auto refused = on_hello(*hello)) return *refused;
  } else if (auto* forward = std::get_if<Forward>(&frame)) {
    if (joined_id_)
      presence_.route(conn_, forward->to,
                      std::make_shared<const std::string>(
                          encode_forward(joined_id_json_, forward->cid_json, forward->data_json)));
  }
  return onward;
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

}  // namespace quon::relay
