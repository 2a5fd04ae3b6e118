#include "presence/roster_pacer.h"

namespace quon::relay {

bool RosterPacer::changed(ConnId conn, Clock::time_point now) {
  State& state = states_[conn];
  if (state.due) return false;
  if (!state.last_sent || now - *state.last_sent >= interval_) return true;
  hold(conn, *state.last_sent + interval_);
  return false;
}

void RosterPacer::hold(ConnId conn, Clock::time_point due) {
  State& state = states_[conn];
  if (state.due) return;
  state.due = due;
  held_.emplace(due, conn);
}

void RosterPacer::sent(ConnId conn, Clock::time_point now) {
  State& state = states_[conn];
  if (state.due) held_.erase({*state.due, conn});
  state.due.reset();
  state.last_sent = now;
}

std::vector<ConnId> RosterPacer::take_due(Clock::time_point now, std::size_t max_count) {
  std::vector<ConnId> due;
  while (!held_.empty() && held_.begin()->first <= now && due.size() < max_count) {
    const ConnId conn = held_.begin()->second;
    held_.erase(held_.begin());
    states_[conn].due.reset();
    due.push_back(conn);
  }
  return due;
}

std::optional<RosterPacer::Clock::time_point> RosterPacer::next_due() const {
  if (held_.empty()) return std::nullopt;
  return held_.begin()->first;
}

void RosterPacer::forget(ConnId conn) {
  auto it = states_.find(conn);
  if (it == states_.end()) return;
  if (it->second.due) held_.erase({*it->second.due, conn});
  states_.erase(it);
}

}  // namespace quon::relay
