#pragma once
// The life of one WebSocket connection, apart from its socket:
//
//   Open ──goodbye──▶ Closing ──client's close──▶ Closed ──output written──▶ Lingering ──▶ Finished
//     │                  │                           ▲                          (or Finished
//     └──client's close──┼───────────────────────────┘                           over TLS)
//     └──violation───────┴──▶ Failed ──output written──▶ Lingering
//
// Closed fails too on a violation. Any state but Finished ends in Finished when the connection is
// lost, times out or is dropped.
// What is read and written in each state follows from the state alone (the queries below).
namespace quon::relay {

enum class SessionState {
  Open,       // messages are handled and the client is sent frames
  Closing,    // the relay said goodbye and waits for the client's close
  Closed,     // both closes exchanged: the answer is written, then the connection ends
  Failed,     // the client broke the protocol: nothing more is parsed; ends once the close is written
  Lingering,  // FIN sent; whatever the client still sends is read away until it closes too
  Finished,   // the socket is closed and the connection has left presence
};

enum class SessionEvent {
  Goodbye,      // the relay queues its close frame
  ClientClose,  // the client's close frame arrived (the answer is queued)
  Violation,    // the client's bytes are not valid WebSocket
  Linger,       // after the closing handshake all output is written and FIN is sent
  End,          // the socket is gone: closed, failed, timed out or abandoned
};

// The state after `event`; an event that does not apply leaves the state as it is.
SessionState next_state(SessionState state, SessionEvent event);

// Client messages and pings are acted upon, and frames queued for the client.
constexpr bool is_open(SessionState state) { return state == SessionState::Open; }

// Incoming bytes are still parsed as frames (for the client's close, after a goodbye).
constexpr bool parses_input(SessionState state) {
  return state == SessionState::Open || state == SessionState::Closing || state == SessionState::Closed;
}

// The connection ends once what is queued has been written.
constexpr bool ends_when_written(SessionState state) {
  return state == SessionState::Closed || state == SessionState::Failed;
}

}  // namespace quon::relay
