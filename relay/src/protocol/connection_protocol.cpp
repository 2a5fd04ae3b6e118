#include "protocol/connection_protocol.hpp"

#include "protocol/client_frame.hpp"
#include "protocol/json_scan.hpp"
#include "protocol/server_frames.hpp"

namespace quon::relay {

ConnectionProtocol::ConnectionProtocol(ConnId conn, Location location, Presence& presence, FrameSink& sink,
                                       BudgetLimits budget, Clock::time_point now)
    : conn_(conn), location_(std::move(location)), presence_(presence), sink_(sink), budget_(budget, now) {}

ConnectionProtocol::~ConnectionProtocol() { end(); }

NextStep ConnectionProtocol::onMessage(const IncomingMessage& message, Clock::time_point now) {
  if (ended_) return ReadOn{};
  const auto decision = budget_.take(now);
  if (decision.verdict == RateBudget::Verdict::disconnect)
    return CloseConnection{kClosePolicy, "too many frames"};
  NextStep onward = ReadOn{};
  if (decision.verdict == RateBudget::Verdict::throttle) onward = PauseReading{decision.wait};
  if (message.oversized || !message.isText) return onward;

  auto frame = readClientFrame(message.text);
  if (auto* refusal = std::get_if<HelloRefusal>(&frame))
    return CloseConnection{kClosePolicy, refusal->reason};
  if (auto* hello = std::get_if<Hello>(&frame)) {
    if (auto refused = onHello(*hello)) return *refused;
  } else if (auto* forward = std::get_if<Forward>(&frame)) {
    if (joinedId_)
      presence_.route(conn_, forward->to,
                      std::make_shared<const std::string>(
                          encodeForward(joinedIdJson_, forward->cidJson, forward->dataJson)));
  }
  return onward;
}

std::optional<CloseConnection> ConnectionProtocol::onHello(const Hello& hello) {
  Member member{hello.id, hello.name, hello.office, hello.nearby, location_};
  if (!joinedId_) {
    if (presence_.join(conn_, *this, std::move(member)) == Presence::Admission::idInUse)
      return CloseConnection{kClosePolicy, "id in use"};
    joinedId_ = hello.id;
    joinedIdJson_ = jsonQuoted(hello.id);
    return std::nullopt;
  }
  if (hello.id != *joinedId_) return CloseConnection{kClosePolicy, "id cannot change"};
  presence_.update(conn_, std::move(member));
  return std::nullopt;
}

NextStep ConnectionProtocol::onHelloDeadline() const {
  if (ended_ || joinedId_) return ReadOn{};
  return CloseConnection{kClosePolicy, "no hello"};
}

void ConnectionProtocol::end() {
  if (ended_) return;
  ended_ = true;
  presence_.leave(conn_);
}

void ConnectionProtocol::rosterChanged(const Roster& roster) {
  sink_.send(std::make_shared<const std::string>(encodePeers(roster)));
}

void ConnectionProtocol::forwarded(const SharedFrame& frame) { sink_.send(frame); }

}  // namespace quon::relay
