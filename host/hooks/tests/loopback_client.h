#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace quon::testing {

// A TCP connection to 127.0.0.1 with a 5 s receive guard, so a listener
// that never answers fails the test instead of hanging it.
class LoopbackClient {
 public:
  explicit LoopbackClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    timeval guard{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~LoopbackClient() { ::close(fd_); }
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  bool connected() const { return connected_; }

  void send(std::string_view bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

  // Everything until the server closes (or the guard runs out).
  std::string receive_all() {
    std::string received;
    char chunk[512];
    ssize_t got;
    while ((got = ::recv(fd_, chunk, sizeof chunk, 0)) > 0) received.append(chunk, got);
    return received;
  }

  // Says "no more to send" while still reading the answer.
  void finish_sending() { ::shutdown(fd_, SHUT_WR); }

  // Whether an answer or a close has arrived, without waiting for one.
  bool answered_yet() {
    pollfd wait{fd_, POLLIN, 0};
    return ::poll(&wait, 1, 0) == 1;
  }

  // Ends the connection with a reset instead of an orderly close.
  void reset() {
    linger abort_on_close{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
    ::close(fd_);
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  }

 private:
  int fd_;
  bool connected_ = false;
};

inline std::string exchange(std::uint16_t port, std::string_view request) {
  LoopbackClient client(port);
  client.send(request);
  return client.receive_all();
}

}  // namespace quon::testing
