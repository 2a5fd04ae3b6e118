#pragma once
// State shared by the listener and the sessions (network code only; included by server.cpp).
#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
#include <unordered_map>

#include "net/server.hpp"

namespace quon::relay::net {

// A session that can be told to end when the relay stops.
class Stoppable {
 public:
  // Say goodbye to the client and end.
  virtual void stop() = 0;
  // The event loop is gone: start no more I/O and leave presence.
  virtual void abandon() = 0;

 protected:
  ~Stoppable() = default;
};

struct RelayContext {
  RelayContext(boost::asio::io_context& io, const ServerSettings& settings,
               ServerServices services)
      : io(io), settings(settings), services(services) {}

  boost::asio::io_context& io;
  const ServerSettings& settings;
  ServerServices services;
  ConnId lastConn = 0;
  bool stopping = false;
  std::unordered_map<ConnId, std::weak_ptr<Stoppable>> live;

  std::function<void()> onDrained;  // called when stopping and the last session has ended

  void track(ConnId conn, std::weak_ptr<Stoppable> session) { live[conn] = std::move(session); }
  void untrack(ConnId conn) {
    live.erase(conn);
    if (stopping && live.empty() && onDrained) onDrained();
  }

  void stopAll() { forEachLive([](Stoppable& session) { session.stop(); }); }
  void abandonAll() { forEachLive([](Stoppable& session) { session.abandon(); }); }

 private:
  template <typename Action>
  void forEachLive(Action action) {
    auto sessions = live;  // an action may untrack
    for (auto& [conn, weak] : sessions)
      if (auto session = weak.lock()) action(*session);
  }
};

}  // namespace quon::relay::net
