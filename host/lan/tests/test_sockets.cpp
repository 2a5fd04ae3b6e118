#include "test_sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quon::testing {
namespace {

sockaddr_in loopback(const std::string& address, std::uint16_t port) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1)
    throw std::runtime_error("bad address " + address);
  return where;
}

TcpSocket listening(const std::string& address, std::uint16_t port, int backlog) {
  TcpSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int on = 1;
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in where = loopback(address, port);
  if (::bind(socket.fd(), reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
      ::listen(socket.fd(), backlog) != 0)
    throw std::runtime_error("cannot listen on " + address);
  return socket;
}

std::uint16_t port_of(const TcpSocket& socket) {
  sockaddr_in where{};
  socklen_t length = sizeof where;
  ::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&where), &length);
  return ntohs(where.sin_port);
}

TcpSocket connected(std::uint16_t port) {
  TcpSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in where = loopback("127.0.0.1", port);
  if (::connect(socket.fd(), reinterpret_cast<sockaddr*>(&where), sizeof where) != 0)
    throw std::runtime_error("cannot connect to port " + std::to_string(port));
  return socket;
}

}  // namespace

RawClient::RawClient(std::uint16_t port) : socket_(connected(port)) {}

void RawClient::write(std::string_view bytes) { socket_.write_all(bytes); }

bool RawClient::receive(std::chrono::milliseconds timeout) {
  pollfd wait{socket_.fd(), POLLIN, 0};
  if (::poll(&wait, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char buffer[4096];
  const ssize_t got = ::read(socket_.fd(), buffer, sizeof buffer);
  if (got <= 0) return false;
  pending_.append(buffer, static_cast<std::size_t>(got));
  return true;
}

std::optional<std::string> RawClient::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::size_t newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !receive(left)) return std::nullopt;
  }
}

bool RawClient::closed_within(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd wait{socket_.fd(), POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t got = ::read(socket_.fd(), buffer, sizeof buffer);
    if (got <= 0) return true;
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

RawServer::RawServer(const std::string& address, std::uint16_t port)
    : listener_(listening(address, port, 16)), port_(port_of(listener_)) {}

std::optional<RawClient> RawServer::accept(std::chrono::milliseconds timeout) {
  pollfd wait{listener_.fd(), POLLIN, 0};
  if (::poll(&wait, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
  const int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return RawClient(TcpSocket(fd));
}

Blackhole::Blackhole(const std::string& address, std::uint16_t port)
    : listener_(listening(address, port, 0)), filler_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  // With a backlog of 0 the queue holds one connection; this one fills it.
  sockaddr_in where = loopback(address, port_of(listener_));
  if (::connect(filler_.fd(), reinterpret_cast<sockaddr*>(&where), sizeof where) != 0)
    throw std::runtime_error("cannot fill the blackhole's queue");
}

std::uint16_t unused_port() {
  TcpSocket probe = listening("127.0.0.1", 0, 1);
  return port_of(probe);  // closed on return: nothing listens there any more
}

}  // namespace quon::testing
