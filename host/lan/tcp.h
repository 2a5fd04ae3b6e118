#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/stop_signal.h"

// Thin POSIX TCP helpers for the LAN service. Every blocking wait also watches
// a StopSignal so that the service can end its threads promptly.
namespace quon {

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
  // Writes every byte unless the connection fails; the caller learns of a broken
  // connection from its reader.
  void write_all(std::string_view bytes);
  // Ends both directions, which also wakes a reader blocked on a duplicate.
  void shutdown_both();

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

}  // namespace quon
