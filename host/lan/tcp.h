#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/stop_signal.h"

// Thin POSIX TCP helpers for the LAN service. Every blocking wait also watches
// a StopSignal so that the service can end its threads promptly.
namespace quon {

// A resettable wake-up for one waiting thread: notify() from any thread makes
// its next (or current) wait return.
class Wakeup {
 public:
  Wakeup();
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  void notify();
  // Forgets past notifications.
  void clear();
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Owns one socket descriptor.
class TcpSocket {
 public:
  TcpSocket() = default;
  explicit TcpSocket(int fd) : fd_(fd) {}
  ~TcpSocket();
  TcpSocket(TcpSocket&& other) noexcept : fd_(other.release()) {}
  TcpSocket& operator=(TcpSocket&& other) noexcept;

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  int release();

  // A second descriptor of the same connection (for a reader on another thread).
  std::optional<TcpSocket> duplicate() const;
  void set_no_delay();
  // Waits until every byte is written or the connection fails. For tools and
  // tests: the service itself never waits on a socket.
  void write_all(std::string_view bytes);
  // Writes what the socket takes without waiting: the count, 0 when it takes
  // nothing now, nothing when the connection is broken.
  std::optional<std::size_t> write_some(std::string_view bytes);
  // Ends both directions, which also wakes a reader blocked on a duplicate.
  void shutdown_both();
  // Makes the last close drop unsent bytes and reset the connection, for a peer
  // that is given up on.
  void discard_unsent_on_close();

 private:
  int fd_ = -1;
};

struct TcpListener {
  TcpSocket socket;
  std::uint16_t port;
};

// Listens on an IPv4 address ("0.0.0.0" for every interface) and a port the
// system picks. Throws std::runtime_error with a readable text.
TcpListener listen_ipv4(const std::string& address);

enum class AcceptResult { Accepted, Failed, Stopped };
AcceptResult accept_connection(const TcpSocket& listener, const StopSignal& stop, TcpSocket& accepted);

// Connects to a literal IPv4 or IPv6 address (no scope); nothing on failure,
// on time-out or when stopped.
std::optional<TcpSocket> connect_tcp(const std::string& address, std::uint16_t port,
                                     std::chrono::milliseconds timeout, const StopSignal& stop);

bool is_ipv4_literal(const std::string& address);

// Waits until one of the sockets can take bytes, the wakeup is notified (then
// cleared) or the deadline passes. False when stopped.
bool wait_writable(const std::vector<int>& sockets, Wakeup& wakeup, const StopSignal& stop,
                   std::optional<std::chrono::steady_clock::time_point> deadline);

}  // namespace quon
