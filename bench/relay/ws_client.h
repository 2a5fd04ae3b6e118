#pragma once
// The WebSocket client side shared by the relay load generators: connect to the relay on
// loopback and upgrade, queue masked frames, write them without blocking under epoll, and
// split what the relay sends into frames.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "ws_frames.h"

namespace quon::bench {

inline std::int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// Prints "<program>: <what> (<errno's text>)" and exits: a benchmark that cannot go on stops.
[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "%s: %s (%s)\n", program_invocation_short_name, what.c_str(), std::strerror(errno));
  std::exit(1);
}

inline sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// The epoll set a generator watches its clients in; each event carries one client's tag.
class ClientEvents {
 public:
  explicit ClientEvents(int max_events) : events_(std::size_t(max_events)) {
    fd_ = epoll_create1(0);
    if (fd_ < 0) fail("epoll_create1");
  }
  ~ClientEvents() { ::close(fd_); }
  ClientEvents(const ClientEvents&) = delete;
  ClientEvents& operator=(const ClientEvents&) = delete;

  int fd() const { return fd_; }

  // Waits up to `timeout_ms`, then hands each ready client's tag to `on_writable` and
  // `on_readable` (a hang-up or error counts as readable: the read reports it).
  template <typename OnWritable, typename OnReadable>
  void wait(int timeout_ms, OnWritable&& on_writable, OnReadable&& on_readable) {
    const int n = epoll_wait(fd_, events_.data(), int(events_.size()), timeout_ms);
    for (int k = 0; k < n; ++k) {
      const std::uint32_t tag = events_[std::size_t(k)].data.u32;
      if (events_[std::size_t(k)].events & EPOLLOUT) on_writable(tag);
      if (events_[std::size_t(k)].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) on_readable(tag);
    }
  }

 private:
  int fd_ = -1;
  std::vector<epoll_event> events_;
};

// One load client's connection to /ws, watched in the generator's ClientEvents under `tag`.
class WsClient {
 public:
  enum class Read { Data, Nothing, Closed, Failed };

  // Connects and upgrades (blocking, so that thousands of clients join in order), then makes
  // the socket non-blocking and watches it for reading. Any failure ends the program.
  void open(int port, const ClientEvents& events, std::uint32_t tag) {
    epoll_ = events.fd();
    tag_ = tag;
    mask_ = 0x9e3779b9u * (tag + 1);
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) fail("socket (raise ulimit -n)");
    const sockaddr_in address = loopback(port);
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) fail("connect");
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    upgrade();
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    epoll_event event{EPOLLIN, {.u32 = tag_}};
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd_, &event);
  }

  bool is_open() const { return fd_ >= 0; }

  void close() {
    if (fd_ < 0) return;
    epoll_ctl(epoll_, EPOLL_CTL_DEL, fd_, nullptr);
    ::close(fd_);
    fd_ = -1;
  }

  // Queues one masked frame (text unless `first_byte` says otherwise) for flush().
  void queue(std::string_view payload, unsigned char first_byte = 0x81) {
    append_masked_frame(out_, mask_, payload, first_byte);
  }

  // Writes what the socket takes now; while bytes remain, epoll also reports writability.
  // False on a write error (errno says which).
  bool flush() {
    if (fd_ < 0) return true;
    while (!out_.empty()) {
      const ssize_t n = write(fd_, out_.data(), out_.size());
      if (n > 0) {
        out_.erase(0, std::size_t(n));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      return false;
    }
    const bool wants_write = !out_.empty();
    if (wants_write != watching_writes_) {
      watching_writes_ = wants_write;
      epoll_event event{std::uint32_t(EPOLLIN) | (wants_write ? std::uint32_t(EPOLLOUT) : 0u), {.u32 = tag_}};
      epoll_ctl(epoll_, EPOLL_CTL_MOD, fd_, &event);
    }
    return true;
  }

  // One read per readiness event: epoll is level-triggered and reports what is left.
  Read read_once() {
    char chunk[65536];
    const ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n > 0) {
      in_.append(chunk, std::size_t(n));
      return Read::Data;
    }
    if (n == 0) return Read::Closed;
    return errno == EAGAIN || errno == EWOULDBLOCK ? Read::Nothing : Read::Failed;
  }

  // Hands each complete frame read so far to `on_frame` (a bool(const ServerFrame&)) until it
  // returns false; an unfinished frame waits for the next read.
  template <typename OnFrame>
  void take_frames(OnFrame&& on_frame) {
    std::size_t at = 0;
    while (const auto frame = next_server_frame(in_, at))
      if (!on_frame(*frame)) break;
    in_.erase(0, at);
  }

 private:
  void upgrade() {
    const std::string request =
        "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (write(fd_, request.data(), request.size()) != ssize_t(request.size())) fail("write");
    std::string response;
    char chunk[1024];
    while (response.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n <= 0) fail("handshake read");
      response.append(chunk, std::size_t(n));
    }
    if (!response.starts_with("HTTP/1.1 101")) fail("upgrade refused: " + response.substr(0, 40));
    in_ = response.substr(response.find("\r\n\r\n") + 4);  // frames the relay sent straight after
  }

  int fd_ = -1;
  int epoll_ = -1;
  std::uint32_t tag_ = 0;
  std::uint32_t mask_ = 0;
  bool watching_writes_ = false;
  std::string in_;   // read, not yet a whole frame
  std::string out_;  // waiting for the socket
};

}  // namespace quon::bench
