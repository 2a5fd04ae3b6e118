#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lan/lan.h"

namespace quon::testing {

using namespace std::chrono_literals;
using LanEvents = std::vector<LanEvent>;

template <typename Kind>
std::vector<Kind> of_kind(const LanEvents& events) {
  std::vector<Kind> found;
  for (const LanEvent& event : events)
    if (const auto* kind = std::get_if<Kind>(&event)) found.push_back(*kind);
  return found;
}

// The lines received on one connection, in order.
inline std::vector<std::string> lines_of(const LanEvents& events, const std::string& conn) {
  std::vector<std::string> lines;
  for (const LineEvent& line : of_kind<LineEvent>(events))
    if (line.conn == conn) lines.push_back(line.line);
  return lines;
}

inline std::size_t closed_count(const LanEvents& events, const std::string& conn) {
  const auto closed = of_kind<ClosedEvent>(events);
  return static_cast<std::size_t>(std::count_if(
      closed.begin(), closed.end(), [&](const ClosedEvent& event) { return event.conn == conn; }));
}

inline std::optional<std::vector<Peer>> latest_peers(const LanEvents& events) {
  const auto published = of_kind<PeersEvent>(events);
  if (published.empty()) return std::nullopt;
  return published.back().peers;
}

// Collects what a Lan reports, from any thread, and lets a test wait for it.
class EventLog {
 public:
  Lan::EventCallback callback() {
    return [this](const LanEvent& event) {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
      changed_.notify_all();
    };
  }

  LanEvents events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Waits until the predicate holds over the events so far.
  bool wait_until(const std::function<bool(const LanEvents&)>& holds,
                  std::chrono::milliseconds timeout = 5s) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return holds(events_); });
  }

  template <typename Kind>
  std::vector<Kind> of_kind() const {
    return testing::of_kind<Kind>(events());
  }
  std::vector<std::string> lines_of(const std::string& conn) const {
    return testing::lines_of(events(), conn);
  }
  std::size_t closed_count(const std::string& conn) const { return testing::closed_count(events(), conn); }
  std::optional<std::vector<Peer>> latest_peers() const { return testing::latest_peers(events()); }

  template <typename Kind>
  bool wait_for_count(std::size_t count, std::chrono::milliseconds timeout = 5s) const {
    return wait_until([&](const LanEvents& events) { return testing::of_kind<Kind>(events).size() >= count; },
                      timeout);
  }
  bool wait_for_lines(const std::string& conn, std::size_t count,
                      std::chrono::milliseconds timeout = 5s) const {
    return wait_until(
        [&](const LanEvents& events) { return testing::lines_of(events, conn).size() >= count; }, timeout);
  }
  bool wait_for_closed(const std::string& conn, std::chrono::milliseconds timeout = 5s) const {
    return wait_until([&](const LanEvents& events) { return testing::closed_count(events, conn) > 0; },
                      timeout);
  }
  bool wait_for_peers(const std::vector<Peer>& expected, std::chrono::milliseconds timeout = 5s) const {
    return wait_until([&](const LanEvents& events) { return testing::latest_peers(events) == expected; },
                      timeout);
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  LanEvents events_;
};

}  // namespace quon::testing
