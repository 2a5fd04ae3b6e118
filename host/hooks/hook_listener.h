#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/event_sink.h"
#include "hooks/pending_requests.h"
#include "util/stop_signal.h"

namespace quon {

inline constexpr std::uint16_t kDefaultHookPort = 47821;

// QUON_PORT's value as the listener reads it: decimal 0 to 65535 with at most
// one leading "+"; anything else (or unset) gives the default port.
std::uint16_t hook_port_from(const char* quon_port);

struct HookListenerSettings {
  std::uint16_t port = kDefaultHookPort;
  bool dev_mode = false;
  std::string token;
  PendingLimits limits;
};

// A listening socket on 127.0.0.1 for hook requests.
class HookListener {
 public:
  // Binds 127.0.0.1:port (0 picks a free port); nothing when that fails.
  static std::optional<HookListener> bind_loopback(std::uint16_t port);

  HookListener(HookListener&& other) noexcept;
  HookListener& operator=(HookListener&&) = delete;
  ~HookListener();

  std::uint16_t port() const { return port_; }

  // Serves connections side by side on the calling thread until `stop` is
  // raised. Each is read until its request is complete, it hangs up or its
  // time is up; then what it sent is judged, emitted if it means anything,
  // and answered 204. A client that sends nothing holds back no one else.
  void serve(EventSink& sink, const HookListenerSettings& settings, const StopSignal& stop) const;

 private:
  HookListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  int fd_;
  std::uint16_t port_;
};

// The listener thread's body: binds, then serves until `stop` is raised.
// Returns at once when the port cannot be bound, after saying so on stderr.
void run_hook_listener(EventSink& sink, const HookListenerSettings& settings, const StopSignal& stop);

// The listener's thread; destroying it stops the listener and joins the thread.
class HookListenerThread {
 public:
  // Serves `bound`, bound earlier; when it is empty the port was busy, which
  // the thread says on stderr before it ends.
  HookListenerThread(EventSink& sink, HookListenerSettings settings, std::optional<HookListener> bound);
  ~HookListenerThread();
  HookListenerThread(const HookListenerThread&) = delete;
  HookListenerThread& operator=(const HookListenerThread&) = delete;

 private:
  StopSignal stop_;
  std::thread thread_;
};

// Binds the port that QUON_PORT names (else the default) on 127.0.0.1. Done
// first thing at start-up: from then on agents' requests wait in the socket's
// backlog until the listener thread serves them.
std::optional<HookListener> bind_hook_port();

// Loads the token, reads QUON_DEV, and starts serving `bound` (from
// `bind_hook_port`) on the listener's thread. Throws "failed to spawn thread"
// when it cannot.
std::unique_ptr<HookListenerThread> spawn_hook_listener(EventSink& sink, std::optional<HookListener> bound);

}  // namespace quon
