#include "hooks/hook_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "core/app_paths.h"
#include "core/utf8.h"
#include "hooks/hook_event.h"
#include "hooks/hook_token.h"

namespace quon {
namespace {

using Clock = PendingRequests::Clock;

constexpr std::string_view kResponse = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
static_assert(kResponse.size() == 46);
// Out of descriptors: leave new connections in the backlog for a moment
// rather than spin on a listening socket that stays readable.
constexpr auto kAcceptPause = std::chrono::milliseconds(50);

void emit_event(EventSink& sink, const hookserver::HookEvent& event, bool dev_mode) {
  // Lets a developer (and the desktop tests) see reports arrive.
  if (dev_mode) std::fprintf(stderr, "quon: hook %s %s\n", event.name.c_str(), event.payload.c_str());
  sink.emit(event.name, event.payload);
}

int poll_timeout_ms(std::optional<Clock::time_point> deadline, Clock::time_point now) {
  if (!deadline) return -1;
  if (*deadline <= now) return 0;
  // Rounded up, so a wake-up never comes before the deadline it is for.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count());
}

bool out_of_descriptors(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// One pass of the serving loop at a time; owns the connections it has accepted.
class Server {
 public:
  Server(int listen_fd, EventSink& sink, const HookListenerSettings& settings)
      : listen_fd_(listen_fd), sink_(sink), settings_(settings), pending_(settings.limits) {}

  ~Server() {
    for (const auto& connection : pending_.open_connections()) ::close(connection.id);
  }

  void run(const StopSignal& stop) {
    std::vector<pollfd> waits;
    for (;;) {
      const Clock::time_point now = Clock::now();
      const bool accepting = now >= accept_paused_until_;
      std::optional<Clock::time_point> wake = pending_.next_deadline();
      if (!accepting && (!wake || accept_paused_until_ < *wake)) wake = accept_paused_until_;

      waits.clear();
      waits.push_back({stop.fd(), POLLIN, 0});
      waits.push_back({accepting ? listen_fd_ : -1, POLLIN, 0});
      for (const auto& connection : pending_.open_connections()) waits.push_back({connection.id, POLLIN, 0});
      if (::poll(waits.data(), waits.size(), poll_timeout_ms(wake, now)) < 0 && errno != EINTR) return;
      if (waits[0].revents) return;

      for (std::size_t i = 2; i < waits.size(); ++i) {
        if (waits[i].revents) read_from(waits[i].fd);
      }
      for (auto& expired : pending_.take_expired(Clock::now())) answer(std::move(expired));
      if (waits[1].revents) accept_all();
    }
  }

 private:
  void read_from(int fd) {
    RequestBuffer* request = pending_.find(fd);
    if (!request) return;
    char buffer[kMaxRequestBytes];
    ssize_t got;
    do {
      got = ::recv(fd, buffer, request->room(), 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // A hang-up or a broken connection ends the request as it stands.
    if (got <= 0 || request->append(std::string_view(buffer, static_cast<std::size_t>(got)))) {
      answer(*pending_.take(fd));
    }
  }

  void accept_all() {
    for (;;) {
      const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (out_of_descriptors(errno)) accept_paused_until_ = Clock::now() + kAcceptPause;
        return;
      }
      if (auto evicted = pending_.open(client, Clock::now())) answer(std::move(*evicted));
    }
  }

  void answer(PendingRequests::Pending connection) {
    if (!connection.request.complete()) {
      // An evicted or expired connection may hold bytes not yet read.
      char buffer[kMaxRequestBytes];
      const ssize_t got = ::recv(connection.id, buffer, connection.request.room(), MSG_DONTWAIT);
      if (got > 0) connection.request.append(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
    const std::string text = utf8::lossy(connection.request.bytes());
    if (auto event = hookserver::event_for_request(text, settings_.token, settings_.dev_mode)) {
      emit_event(sink_, *event, settings_.dev_mode);
    }
    // A fresh connection's send buffer always holds these few bytes. MSG_NOSIGNAL:
    // a client that already hung up must not kill the process.
    ::send(connection.id, kResponse.data(), kResponse.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(connection.id);
  }

  const int listen_fd_;
  EventSink& sink_;
  const HookListenerSettings& settings_;
  PendingRequests pending_;
  Clock::time_point accept_paused_until_{};
};

}  // namespace

std::uint16_t hook_port_from(const char* quon_port) {
  if (quon_port == nullptr) return kDefaultHookPort;
  std::string_view text = quon_port;
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return kDefaultHookPort;
  std::uint16_t port = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc{} || end != text.data() + text.size()) return kDefaultHookPort;
  return port;
}

std::optional<HookListener> HookListener::bind_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::nullopt;
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, SOMAXCONN) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return HookListener(fd, ntohs(address.sin_port));
}

HookListener::HookListener(HookListener&& other) noexcept : fd_(other.fd_), port_(other.port_) {
  other.fd_ = -1;
}

HookListener::~HookListener() {
  if (fd_ >= 0) ::close(fd_);
}

void HookListener::serve(EventSink& sink, const HookListenerSettings& settings,
                         const StopSignal& stop) const {
  Server(fd_, sink, settings).run(stop);
}

namespace {

void serve_or_report(const std::optional<HookListener>& listener, EventSink& sink,
                     const HookListenerSettings& settings, const StopSignal& stop) {
  if (!listener) {
    std::fprintf(stderr, "quon: port %u busy, agent hooks disabled\n", unsigned{settings.port});
    return;
  }
  listener->serve(sink, settings, stop);
}

}  // namespace

void run_hook_listener(EventSink& sink, const HookListenerSettings& settings, const StopSignal& stop) {
  serve_or_report(HookListener::bind_loopback(settings.port), sink, settings, stop);
}

HookListenerThread::HookListenerThread(EventSink& sink, HookListenerSettings settings,
                                       std::optional<HookListener> bound) {
  try {
    thread_ = std::thread([this, &sink, settings = std::move(settings), listener = std::move(bound)] {
      serve_or_report(listener, sink, settings, stop_);
    });
  } catch (const std::system_error&) {
    throw std::runtime_error("failed to spawn thread");
  }
}

HookListenerThread::~HookListenerThread() {
  stop_.raise();
  thread_.join();
}

std::optional<HookListener> bind_hook_port() {
  return HookListener::bind_loopback(hook_port_from(std::getenv("QUON_PORT")));
}

std::unique_ptr<HookListenerThread> spawn_hook_listener(EventSink& sink, std::optional<HookListener> bound) {
  HookListenerSettings settings{hook_port_from(std::getenv("QUON_PORT")), dev_mode(), hook_token_for(), {}};
  return std::make_unique<HookListenerThread>(sink, std::move(settings), std::move(bound));
}

}  // namespace quon
