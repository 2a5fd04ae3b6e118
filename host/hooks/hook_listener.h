#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/event_sink.h"

namespace quon {

inline constexpr std::uint16_t kDefaultHookPort = 47821;

// QUON_PORT's value as the listener reads it: decimal 0 to 65535 with at most
// one leading "+"; anything else (or unset) gives the default port.
std::uint16_t hook_port_from(const char* quon_port);

struct HookListenerSettings {
  std::uint16_t port = kDefaultHookPort;
  bool dev_mode = false;
  std::string token;
};

// A listening socket on 127.0.0.1 that answers hook requests one at a time.
class HookListener {
 public:
  // Binds 127.0.0.1:port (0 picks a free port); nothing when that fails.
  static std::optional<HookListener> bind_loopback(std::uint16_t port);

  HookListener(HookListener&& other) noexcept;
  HookListener& operator=(HookListener&&) = delete;
  ~HookListener();

  std::uint16_t port() const { return port_; }

  // Accepts one connection, reads its one request (at most 1024 bytes,
  // 500 ms), emits what it means, answers 204 and closes it.
  void serve_one(EventSink& sink, std::string_view token, bool dev_mode) const;

 private:
  HookListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  int fd_;
  std::uint16_t port_;
};

// The listener thread's body: binds, then serves forever. Returns only when
// the port cannot be bound, after saying so on stderr.
void run_hook_listener(EventSink& sink, const HookListenerSettings& settings);

// Loads the token, then starts the listener on a detached thread that reads
// QUON_PORT and QUON_DEV. Throws "failed to spawn thread" when it cannot.
void spawn_hook_listener(EventSink& sink);

}  // namespace quon
