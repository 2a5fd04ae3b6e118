#include "lan/tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace quon {
namespace {

std::runtime_error system_error(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

Wakeup::Wakeup() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0) throw system_error("cannot create an event descriptor");
}

Wakeup::~Wakeup() { ::close(fd_); }

void Wakeup::notify() {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(fd_, &one, sizeof one);
}

void Wakeup::clear() {
  std::uint64_t count;
  [[maybe_unused]] auto got = ::read(fd_, &count, sizeof count);
}

TcpSocket::~TcpSocket() {
  if (fd_ >= 0) ::close(fd_);
}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

int TcpSocket::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::optional<TcpSocket> TcpSocket::duplicate() const {
  const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return std::nullopt;
  return TcpSocket(copy);
}

void TcpSocket::set_no_delay() {
  const int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void TcpSocket::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

std::optional<std::size_t> TcpSocket::write_some(std::string_view bytes) {
  for (;;) {
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return static_cast<std::size_t>(sent);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return std::nullopt;
  }
}

void TcpSocket::shutdown_both() { ::shutdown(fd_, SHUT_RDWR); }

void TcpSocket::discard_unsent_on_close() {
  const linger abort_on_close{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
}

TcpListener listen_ipv4(const std::string& address) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = 0;
  if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1)
    throw std::runtime_error("not an IPv4 address: " + address);
  TcpSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) throw system_error("cannot create the LAN listener");
  if (::bind(socket.fd(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
    throw system_error("cannot bind the LAN listener");
  if (::listen(socket.fd(), SOMAXCONN) != 0) throw system_error("cannot listen for LAN connections");
  socklen_t length = sizeof local;
  if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
    throw system_error("cannot read the LAN listener's port");
  return {std::move(socket), ntohs(local.sin_port)};
}

AcceptResult accept_connection(const TcpSocket& listener, const StopSignal& stop, TcpSocket& accepted) {
  pollfd waits[2] = {{listener.fd(), POLLIN, 0}, {stop.fd(), POLLIN, 0}};
  if (::poll(waits, 2, -1) < 0) return AcceptResult::Failed;
  if (waits[1].revents) return AcceptResult::Stopped;
  const int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return AcceptResult::Failed;
  accepted = TcpSocket(fd);
  return AcceptResult::Accepted;
}

bool is_ipv4_literal(const std::string& address) {
  in_addr parsed;
  return ::inet_pton(AF_INET, address.c_str(), &parsed) == 1;
}

bool wait_writable(const std::vector<int>& sockets, Wakeup& wakeup, const StopSignal& stop,
                   std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::vector<pollfd> waits;
  waits.reserve(sockets.size() + 2);
  waits.push_back({stop.fd(), POLLIN, 0});
  waits.push_back({wakeup.fd(), POLLIN, 0});
  for (const int socket : sockets) waits.push_back({socket, POLLOUT, 0});
  int timeout_ms = -1;
  if (deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    timeout_ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
  }
  // An interrupted wait returns early; the caller looks again and waits anew.
  ::poll(waits.data(), waits.size(), timeout_ms);
  if (waits[0].revents) return false;
  if (waits[1].revents) wakeup.clear();
  return true;
}

std::optional<TcpSocket> connect_tcp(const std::string& address, std::uint16_t port,
                                     std::chrono::milliseconds timeout, const StopSignal& stop) {
  sockaddr_storage remote{};
  socklen_t remote_length;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&remote);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&remote);
  if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    remote_length = sizeof *v4;
  } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;  // flow information and scope stay 0
    v6->sin6_port = htons(port);
    remote_length = sizeof *v6;
  } else {
    return std::nullopt;
  }

  TcpSocket socket(::socket(remote.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.valid()) return std::nullopt;
  if (::connect(socket.fd(), reinterpret_cast<sockaddr*>(&remote), remote_length) != 0) {
    if (errno != EINPROGRESS) return std::nullopt;
    pollfd waits[2] = {{socket.fd(), POLLOUT, 0}, {stop.fd(), POLLIN, 0}};
    int ready;
    do {
      ready = ::poll(waits, 2, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0 || waits[1].revents) return std::nullopt;
    int error = 0;
    socklen_t error_length = sizeof error;
    if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &error_length) != 0 || error != 0)
      return std::nullopt;
  }
  const int flags = ::fcntl(socket.fd(), F_GETFL);
  ::fcntl(socket.fd(), F_SETFL, flags & ~O_NONBLOCK);
  return socket;
}

}  // namespace quon
