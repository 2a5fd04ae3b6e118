#include <gtest/gtest.h>

#include <ostream>

#include "ws/session_state.h"

namespace quon::relay {

void PrintTo(SessionState state, std::ostream* out) {
  constexpr const char* kNames[] = {"Open", "Closing", "Closed", "Failed", "Lingering", "Finished"};
  *out << kNames[static_cast<int>(state)];
}

namespace {

using enum SessionState;
using Event = SessionEvent;

struct Transition {
  SessionState from;
  SessionEvent event;
  SessionState to;
};

TEST(SessionStateTest, EachEventLeadsWhereTheLifeCycleSays) {
  const Transition kTransitions[] = {
      // A goodbye waits for the client's close; the client's close completes the handshake.
      {Open, Event::Goodbye, Closing},
      {Open, Event::ClientClose, Closed},
      {Open, Event::Violation, Failed},
      {Open, Event::Linger, Open},  // no lingering before the closing handshake
      {Open, Event::End, Finished},
      {Closing, Event::Goodbye, Closing},
      {Closing, Event::ClientClose, Closed},
      {Closing, Event::Violation, Failed},
      {Closing, Event::Linger, Closing},
      {Closing, Event::End, Finished},
      // Once closed, a second goodbye or close changes nothing, but broken bytes still fail it.
      {Closed, Event::Goodbye, Closed},
      {Closed, Event::ClientClose, Closed},
      {Closed, Event::Violation, Failed},
      {Closed, Event::Linger, Lingering},
      {Closed, Event::End, Finished},
      {Failed, Event::Goodbye, Failed},
      {Failed, Event::ClientClose, Failed},
      {Failed, Event::Violation, Failed},
      {Failed, Event::Linger, Lingering},
      {Failed, Event::End, Finished},
      // Lingering only waits for the end; finished is final.
      {Lingering, Event::Goodbye, Lingering},
      {Lingering, Event::ClientClose, Lingering},
      {Lingering, Event::Violation, Lingering},
      {Lingering, Event::Linger, Lingering},
      {Lingering, Event::End, Finished},
      {Finished, Event::Goodbye, Finished},
      {Finished, Event::ClientClose, Finished},
      {Finished, Event::Violation, Finished},
      {Finished, Event::Linger, Finished},
      {Finished, Event::End, Finished},
  };
  for (const auto& t : kTransitions)
    EXPECT_EQ(next_state(t.from, t.event), t.to)
        << ::testing::PrintToString(t.from) << " + event " << static_cast<int>(t.event);
}

struct Conduct {
  SessionState state;
  bool open;
  bool parses_input;
  bool ends_when_written;
};

TEST(SessionStateTest, EachStateSaysWhatIsReadAndWhenTheConnectionEnds) {
  const Conduct kConduct[] = {
      {Open, true, true, false},
      // After a goodbye, input is still parsed to find the client's close.
      {Closing, false, true, false},
      {Closed, false, true, true},
      // Broken input is never parsed again.
      {Failed, false, false, true},
      {Lingering, false, false, false},
      {Finished, false, false, false},
  };
  for (const auto& c : kConduct) {
    SCOPED_TRACE(::testing::PrintToString(c.state));
    EXPECT_EQ(is_open(c.state), c.open);
    EXPECT_EQ(parses_input(c.state), c.parses_input);
    EXPECT_EQ(ends_when_written(c.state), c.ends_when_written);
  }
}

}  // namespace
}  // namespace quon::relay
