#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "lan/connection_table.h"
#include "lan/known_peers.h"
#include "lan/lan_event.h"
#include "lan/lan_identity.h"
#include "lan/mdns.h"
#include "lan/socket_line_reader.h"
#include "lan/tcp.h"
#include "lan/thread_group.h"

namespace quon {

struct LanOptions {
  std::string listen_address = "0.0.0.0";          // tests keep to loopback
  std::chrono::milliseconds connect_timeout{800};  // per address
  std::chrono::milliseconds hello_timeout{10'000};
  std::size_t max_line_bytes = 64 * 1024;
  // Inbound connections served at once; more are closed on arrival.
  std::size_t max_inbound_connections = 64;
  // A peer that reads too slowly is closed rather than let the bytes for it pile up.
  std::size_t max_queued_bytes = 1024 * 1024;
  std::chrono::milliseconds send_stall_timeout{10'000};  // bytes waiting and none taken
};

// The running LAN service: advertises this instance, tracks the peers found by
// mDNS and carries text lines over TCP in both directions. Threads: the mDNS
// facility's discovery thread, one accept thread, one writer thread for the
// bytes that sockets did not take at once, and one thread per connection.
// The calls below never wait on a socket.
class Lan {
 public:
  using EventCallback = std::function<void(const LanEvent&)>;

  // Binds the listener, registers and browses, then starts accepting. Throws
  // std::runtime_error with a text for the user; nothing keeps running then.
  static std::unique_ptr<Lan> start(LanIdentity identity, const MdnsStarter& start_mdns,
                                    EventCallback on_event, LanOptions options = {});

  // Ends every thread of the service; no events are reported from then on.
  ~Lan();
  Lan(const Lan&) = delete;
  Lan& operator=(const Lan&) = delete;

  const LanIdentity& identity() const { return identity_; }
  std::uint16_t port() const { return port_; }

  // Opens an outbound connection on a thread of its own; the outcome shows as events.
  void connect(const std::string& conn, const std::string& peer_id);
  void send(const std::string& conn, std::string_view line);
  void close(const std::string& conn);
  // Reports the whole known-peer table.
  void publish();

 private:
  Lan(LanIdentity identity, TcpListener listener, EventCallback on_event, LanOptions options);

  void report(const LanEvent& event);
  void on_resolved(const ResolvedService& service);
  void on_removed(const std::string& full_name);
  void accept_loop();
  void write_loop();
  void serve_inbound(TcpSocket socket);
  void run_outbound(const std::string& conn, ConnectionTable::Token token, const std::string& peer_id);
  void pump(const std::string& conn, ConnectionTable::Token token, SocketLineReader& reader);

  const LanIdentity identity_;
  const LanOptions options_;
  TcpSocket listener_;
  const std::uint16_t port_;
  const EventCallback on_event_;
  KnownPeers known_;
  ConnectionTable connections_;
  std::atomic<std::uint64_t> inbound_counter_{0};

  StopSignal stop_;
  std::atomic<bool> stopping_{false};
  std::unique_ptr<Mdns> mdns_;
  std::thread accept_thread_;
  std::thread writer_thread_;
  ThreadGroup inbound_threads_;
  ThreadGroup outbound_threads_;
};

}  // namespace quon
