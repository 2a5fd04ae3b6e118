#pragma once
// State shared by the listener and the sessions (network code only; included by server.cpp).
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "net/server.h"
#include "store/store_writer.h"

namespace quon::relay::net {

// A connection the relay keeps track of, to sweep idle ones and to end them all at shutdown.
class LiveSession {
 public:
  // Say goodbye to the client and end.
  virtual void stop() = 0;
  // The event loop is gone: start no more I/O and leave presence.
  virtual void abandon() = 0;
  // Periodic check for a client that went silent.
  virtual void check_idle(Clock::time_point now) = 0;
  // Writes what was queued for the client.
  virtual void write_queued() = 0;

 protected:
  ~LiveSession() = default;
};

class RelayContext {
 public:
  RelayContext(boost::asio::io_context& io, const ServerSettings& settings, ServerServices services,
               StoreWriter& writer)
      : io(io),
        settings(settings),
        services(services),
        writer(writer),
        caps(settings.connection_limits),
        sweep_timer_(io),
        roster_timer_(io) {
    services.presence.set_wake([this] { write_unwritten(); });
  }

  boost::asio::io_context& io;
  const ServerSettings& settings;
  ServerServices services;
  StoreWriter& writer;
  ConnectionCaps caps;
  ConnId last_conn = 0;
  bool stopping = false;
  std::function<void()> on_drained;  // called when stopping and the last session has ended

  void track(ConnId conn, std::weak_ptr<LiveSession> session) {
    live_[conn] = std::move(session);
    if (!sweeping_ && !stopping) schedule_sweep();
  }

  void untrack(ConnId conn) {
    live_.erase(conn);
    schedule_rosters();
    if (stopping && live_.empty() && on_drained) on_drained();
  }

  bool empty() const { return live_.empty(); }
  std::size_t open_connections() const { return live_.size(); }

  // A session with frames queued: written once the read being handled is done, so that the
  // frames one read produces leave together and without waiting for other clients' reads.
  void mark_unwritten(std::shared_ptr<LiveSession> session) { unwritten_.push_back(std::move(session)); }
  void write_unwritten() {
    auto sessions = std::move(unwritten_);
    unwritten_.clear();
    for (auto& session : sessions) session->write_queued();
    schedule_rosters();
  }
  void stop_all() {
    sweep_timer_.cancel();
    roster_timer_.cancel();
    for_each_live([](LiveSession& session) { session.stop(); });
  }
  void abandon_all() {
    for_each_live([](LiveSession& session) { session.abandon(); });
  }

 private:
  static constexpr auto kSweepEvery = std::chrono::seconds(5);
  // Held rosters sent in one turn: a large office is told in slices, so that other clients
  // and /healthz are served in between.
  static constexpr std::size_t kRostersPerTurn = 16;

  // Wakes up when presence next has a held roster due, and only then.
  void schedule_rosters() {
    const auto due = services.presence.next_roster_due();
    if (!due || stopping || (roster_timer_armed_ && roster_due_ <= *due)) return;
    roster_timer_armed_ = true;
    roster_due_ = *due;
    roster_timer_.expires_at(*due);  // cancels a later wait, whose handler then does nothing
    roster_timer_.async_wait([this](boost::system::error_code ec) {
      if (ec) return;
      roster_timer_armed_ = false;
      services.presence.send_due_rosters(Clock::now(), kRostersPerTurn);
      write_unwritten();  // and schedules the rest
    });
  }

  // Runs while there are connections, so an idle relay does not wake up.
  void schedule_sweep() {
    sweeping_ = true;
    sweep_timer_.expires_after(kSweepEvery);
    sweep_timer_.async_wait([this](boost::system::error_code ec) {
      sweeping_ = false;
      if (ec || stopping) return;
      const auto now = Clock::now();
      for_each_live([now](LiveSession& session) { session.check_idle(now); });
      if (!live_.empty()) schedule_sweep();
    });
  }

  template <typename Action>
  void for_each_live(Action action) {
    auto sessions = live_;  // an action may untrack
    for (auto& [conn, weak] : sessions)
      if (auto session = weak.lock()) action(*session);
  }

  std::unordered_map<ConnId, std::weak_ptr<LiveSession>> live_;
  std::vector<std::shared_ptr<LiveSession>> unwritten_;
  boost::asio::steady_timer sweep_timer_;
  bool sweeping_ = false;
  boost::asio::steady_timer roster_timer_;
  bool roster_timer_armed_ = false;
  Clock::time_point roster_due_{};
};

}  // namespace quon::relay::net
