#pragma once
// State shared by the listener and the sessions (network code only; included by server.cpp).
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "net/server.hpp"

namespace quon::relay::net {

// A connection the relay keeps track of, to sweep idle ones and to end them all at shutdown.
class LiveSession {
 public:
  // Say goodbye to the client and end.
  virtual void stop() = 0;
  // The event loop is gone: start no more I/O and leave presence.
  virtual void abandon() = 0;
  // Periodic check for a client that went silent.
  virtual void checkIdle(Clock::time_point now) = 0;
  // Writes what was queued for the client.
  virtual void writeQueued() = 0;

 protected:
  ~LiveSession() = default;
};

class RelayContext {
 public:
  RelayContext(boost::asio::io_context& io, const ServerSettings& settings, ServerServices services)
      : io(io), settings(settings), services(services), sweepTimer_(io) {}

  boost::asio::io_context& io;
  const ServerSettings& settings;
  ServerServices services;
  ConnId lastConn = 0;
  bool stopping = false;
  std::function<void()> onDrained;  // called when stopping and the last session has ended

  void track(ConnId conn, std::weak_ptr<LiveSession> session) {
    live_[conn] = std::move(session);
    if (!sweeping_ && !stopping) scheduleSweep();
  }

  void untrack(ConnId conn) {
    live_.erase(conn);
    if (stopping && live_.empty() && onDrained) onDrained();
  }

  bool empty() const { return live_.empty(); }

  // A session with frames queued: written once the read being handled is done, so that the
  // frames one read produces leave together and without waiting for other clients' reads.
  void markUnwritten(std::shared_ptr<LiveSession> session) { unwritten_.push_back(std::move(session)); }
  void writeUnwritten() {
    auto sessions = std::move(unwritten_);
    unwritten_.clear();
    for (auto& session : sessions) session->writeQueued();
  }
  void stopAll() {
    sweepTimer_.cancel();
    forEachLive([](LiveSession& session) { session.stop(); });
  }
  void abandonAll() {
    forEachLive([](LiveSession& session) { session.abandon(); });
  }

 private:
  static constexpr auto kSweepEvery = std::chrono::seconds(5);

  // Runs while there are connections, so an idle relay does not wake up.
  void scheduleSweep() {
    sweeping_ = true;
    sweepTimer_.expires_after(kSweepEvery);
    sweepTimer_.async_wait([this](boost::system::error_code ec) {
      sweeping_ = false;
      if (ec || stopping) return;
      const auto now = Clock::now();
      forEachLive([now](LiveSession& session) { session.checkIdle(now); });
      if (!live_.empty()) scheduleSweep();
    });
  }

  template <typename Action>
  void forEachLive(Action action) {
    auto sessions = live_;  // an action may untrack
    for (auto& [conn, weak] : sessions)
      if (auto session = weak.lock()) action(*session);
  }

  std::unordered_map<ConnId, std::weak_ptr<LiveSession>> live_;
  std::vector<std::shared_ptr<LiveSession>> unwritten_;
  boost::asio::steady_timer sweepTimer_;
  bool sweeping_ = false;
};

}  // namespace quon::relay::net
