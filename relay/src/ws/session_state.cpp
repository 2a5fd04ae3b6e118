#include "ws/session_state.h"

namespace quon::relay {

SessionState next_state(SessionState state, SessionEvent event) {
  using enum SessionState;
  if (state == Finished) return Finished;
  if (event == SessionEvent::End) return Finished;
  switch (state) {
    case Open:
    case Closing:
      if (event == SessionEvent::Goodbye) return Closing;
      if (event == SessionEvent::ClientClose) return Closed;
      if (event == SessionEvent::Violation) return Failed;
      return state;
    case Closed:
      if (event == SessionEvent::Violation) return Failed;
      if (event == SessionEvent::Linger) return Lingering;
      return state;
    case Failed:
      return event == SessionEvent::Linger ? Lingering : state;
    case Lingering:
    case Finished:
      return state;
  }
  return state;
}

}  // namespace quon::relay
