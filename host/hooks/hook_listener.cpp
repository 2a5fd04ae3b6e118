#include "hooks/hook_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "core/app_paths.h"
#include "core/utf8.h"
#include "hooks/hook_event.h"
#include "hooks/hook_token.h"

namespace quon {
namespace {

constexpr std::size_t kMaxRequestBytes = 1024;
constexpr timeval kReadTimeout{0, 500'000};
constexpr std::string_view kResponse = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
static_assert(kResponse.size() == 46);

std::string read_request(int fd) {
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kReadTimeout, sizeof kReadTimeout);
  char buffer[kMaxRequestBytes] = {};
  ssize_t got;
  do {
    got = ::recv(fd, buffer, sizeof buffer, 0);
  } while (got < 0 && errno == EINTR);
  return utf8::lossy(std::string_view(buffer, got > 0 ? static_cast<std::size_t>(got) : 0));
}

void emit_event(EventSink& sink, const hookserver::HookEvent& event, bool dev_mode) {
  // Lets a developer (and the desktop tests) see reports arrive.
  if (dev_mode) std::fprintf(stderr, "quon: hook %s %s\n", event.name.c_str(), event.payload.c_str());
  sink.emit(event.name, event.payload);
}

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
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

void HookListener::serve_one(EventSink& sink, std::string_view token, bool dev_mode) const {
  int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return;
  const std::string request = read_request(client);
  if (auto event = hookserver::event_for_request(request, token, dev_mode)) {
    emit_event(sink, *event, dev_mode);
  }
  // MSG_NOSIGNAL: a client that already hung up must not kill the process.
  ::send(client, kResponse.data(), kResponse.size(), MSG_NOSIGNAL);
  ::close(client);
}

void run_hook_listener(EventSink& sink, const HookListenerSettings& settings) {
  std::optional<HookListener> listener = HookListener::bind_loopback(settings.port);
  if (!listener) {
    std::fprintf(stderr, "quon: port %u busy, agent hooks disabled\n", unsigned{settings.port});
    return;
  }
  for (;;) listener->serve_one(sink, settings.token, settings.dev_mode);
}

void spawn_hook_listener(EventSink& sink) {
  std::string token = hook_token_for();
  try {
    std::thread([&sink, token = std::move(token)] {
      HookListenerSettings settings{hook_port_from(std::getenv("QUON_PORT")), dev_mode(), token};
      run_hook_listener(sink, settings);
    }).detach();
  } catch (const std::system_error&) {
    throw std::runtime_error("failed to spawn thread");
  }
}

}  // namespace quon
