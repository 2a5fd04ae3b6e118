#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lan/tcp.h"

// Plain loopback sockets that play the other end of a LAN connection in tests.
namespace quon::testing {

using namespace std::chrono_literals;

// A connection made by hand to a port on 127.0.0.1.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port);
  explicit RawClient(TcpSocket accepted) : socket_(std::move(accepted)) {}

  void write(std::string_view bytes);
  // The next line without its newline; nothing on end of stream or time-out.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = 5s);
  // True when the other side closes the connection within the time-out.
  bool closed_within(std::chrono::milliseconds timeout);
  void close() { socket_ = TcpSocket(); }

 private:
  // Appends what arrives within the time-out; false on end of stream or time-out.
  bool receive(std::chrono::milliseconds timeout);

  TcpSocket socket_;
  std::string pending_;
};

// A listener on a loopback address that the test accepts from by hand.
class RawServer {
 public:
  explicit RawServer(const std::string& address = "127.0.0.1", std::uint16_t port = 0);
  std::uint16_t port() const { return port_; }
  std::optional<RawClient> accept(std::chrono::milliseconds timeout = 5s);

 private:
  TcpSocket listener_;
  std::uint16_t port_;
};

// A loopback address and port where connection attempts hang: the listener's
// accept queue is full and it never accepts, so new SYNs are dropped.
class Blackhole {
 public:
  Blackhole(const std::string& address, std::uint16_t port);

 private:
  TcpSocket listener_;
  TcpSocket filler_;
};

// A loopback port where nothing listens (connections are refused).
std::uint16_t unused_port();

}  // namespace quon::testing
