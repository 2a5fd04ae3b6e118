#pragma once
// When each client may be sent its roster: at once when it has not been sent one lately, else
// once its interval is over, as one roster that is current by then. A member of a busy office
// thus gets at most one roster per interval however fast the office changes.
#include <chrono>
#include <cstddef>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "presence/member.h"

namespace quon::relay {

class RosterPacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RosterPacer(Clock::duration interval) : interval_(interval) {}

  // The roster of `conn` changed at `now`: answers whether it may be sent now. Otherwise it is
  // held until its interval is over, and take_due() hands it out then.
  bool changed(ConnId conn, Clock::time_point now);
  // Holds the roster of `conn` until `due` (unless it is held already): for one that may be
  // sent now but is put off to a later turn of the event loop.
  void hold(ConnId conn, Clock::time_point due);
  // A roster went out to `conn` at `now`: its interval starts again.
  void sent(ConnId conn, Clock::time_point now);
  // Up to `max_count` held connections whose interval is over at `now`, the longest held first.
  std::vector<ConnId> take_due(Clock::time_point now, std::size_t max_count);
  // When the next held connection is due, if any is held.
  std::optional<Clock::time_point> next_due() const;
  void forget(ConnId conn);

 private:
  struct State {
    std::optional<Clock::time_point> last_sent;
    std::optional<Clock::time_point> due;  // set while held
  };

  Clock::duration interval_;
  std::unordered_map<ConnId, State> states_;
  std::set<std::pair<Clock::time_point, ConnId>> held_;
};

}  // namespace quon::relay
