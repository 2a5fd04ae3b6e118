// A small program around the LAN service for the network-namespace test and
// benchmark. It uses the real mDNS facility, so run it only inside a network
// namespace with its own avahi-daemon (see netns_discovery.sh).
//
//   lan_netns_peer echo [DEPARTURES]     answer every line with itself; exit 0 once
//                                        DEPARTURES peers (default 1) have come and gone
//   lan_netns_peer dial [LINES] [STAY_MS]
//                                        find a peer, connect, send LINES (default 20)
//                                        lines one at a time and wait for each echo, then
//                                        stay STAY_MS (default 0) so that the peer sees us too
//   lan_netns_peer no-daemon             expect the start to fail with a clear text
//   lan_netns_peer tcp-echo-server       plain TCP line echo on the port it prints, for comparison
//   lan_netns_peer tcp-echo-client ADDRESS PORT LINES
//
// Output lines: "<what> <monotonic ns> <details>". Every mode gives up after 30 s.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lan/avahi_mdns.h"
#include "lan/lan.h"
#include "lan/socket_line_reader.h"

namespace {

using namespace quon;
using Clock = std::chrono::steady_clock;

constexpr auto kGiveUpAfter = std::chrono::seconds(30);

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void say(const std::string& what, const std::string& details = "") {
  std::printf("%s %lld %s\n", what.c_str(), now_ns(), details.c_str());
  std::fflush(stdout);
}

// Hands the service's events to the main thread, as the page's event loop would.
class EventQueue {
 public:
  Lan::EventCallback callback() {
    return [this](const LanEvent& event) {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
      ready_.notify_one();
    };
  }
  std::optional<LanEvent> next(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_until(lock, deadline, [&] { return !events_.empty(); })) return std::nullopt;
    LanEvent event = events_.front();
    events_.pop_front();
    return event;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<LanEvent> events_;
};

void report_round_trips(std::vector<double> micros) {
  std::sort(micros.begin(), micros.end());
  const auto at = [&](double fraction) {
    return micros[static_cast<std::size_t>(fraction * (micros.size() - 1))];
  };
  char details[128];
  std::snprintf(details, sizeof details, "n=%zu median_us=%.1f p90_us=%.1f min_us=%.1f", micros.size(),
                at(0.5), at(0.9), micros.front());
  say("rtt", details);
}

std::unique_ptr<Lan> start_lan(EventQueue& queue) {
  say("starting");
  auto lan = Lan::start(make_lan_identity(), start_avahi_mdns, queue.callback());
  say("started", lan->identity().id);
  return lan;
}

int echo(int departures_wanted) {
  EventQueue queue;
  auto lan = start_lan(queue);
  std::set<std::string> present;
  int departures = 0;
  const auto deadline = Clock::now() + kGiveUpAfter * departures_wanted;
  while (auto event = queue.next(deadline)) {
    if (const auto* peers = std::get_if<PeersEvent>(&*event)) {
      std::set<std::string> now;
      for (const Peer& peer : peers->peers) {
        now.insert(peer.id);
        if (!present.count(peer.id)) say("seen", peer.id + " " + peer.name);
      }
      for (const std::string& id : present)
        if (!now.count(id)) {
          say("left", id);
          ++departures;
        }
      present = now;
      if (departures >= departures_wanted) return 0;
    } else if (const auto* inbound = std::get_if<InboundEvent>(&*event)) {
      say("inbound", inbound->conn + " " + inbound->peer);
    } else if (const auto* line = std::get_if<LineEvent>(&*event)) {
      lan->send(line->conn, line->line);
    } else if (const auto* closed = std::get_if<ClosedEvent>(&*event)) {
      say("closed", closed->conn);
    }
  }
  say("timeout");
  return 1;
}

int dial(int lines, int stay_ms) {
  EventQueue queue;
  auto lan = start_lan(queue);
  const auto deadline = Clock::now() + kGiveUpAfter;
  std::string peer;
  while (peer.empty()) {
    auto event = queue.next(deadline);
    if (!event) return say("timeout", "no peer found"), 1;
    if (const auto* peers = std::get_if<PeersEvent>(&*event); peers && !peers->peers.empty())
      peer = peers->peers.front().id;
  }
  say("seen", peer);

  lan->connect("j0", peer);
  std::vector<double> micros;
  for (int i = 0; i < lines; ++i) {
    const std::string ping = "{\"t\":\"ping\",\"n\":" + std::to_string(i) + "}";
    const auto sent = Clock::now();
    lan->send("j0", ping);
    for (;;) {
      auto event = queue.next(deadline);
      if (!event) return say("timeout", "no echo of line " + std::to_string(i)), 1;
      if (std::holds_alternative<ClosedEvent>(*event)) return say("closed", "j0"), 1;
      const auto* echoed = std::get_if<LineEvent>(&*event);
      if (!echoed) continue;
      if (echoed->line != ping) return say("wrong-echo", echoed->line), 1;
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
      break;
    }
  }
  report_round_trips(micros);
  std::this_thread::sleep_for(std::chrono::milliseconds(stay_ms));
  return 0;
}

int no_daemon() {
  try {
    start_avahi_mdns({"probe", 1, {{"id", "probe"}}},
                     {[](const ResolvedService&) {}, [](const std::string&) {}});
  } catch (const std::runtime_error& error) {
    say("start-failed", error.what());
    return std::string(error.what()).find("avahi-daemon") == std::string::npos;
  }
  say("started-unexpectedly");
  return 1;
}

// Serves one client after the other until it is killed.
int tcp_echo_server() {
  StopSignal never;
  TcpListener listener = listen_ipv4("0.0.0.0");
  say("listening", std::to_string(listener.port));
  for (;;) {
    TcpSocket connection;
    if (accept_connection(listener.socket, never, connection) != AcceptResult::Accepted) continue;
    connection.set_no_delay();
    SocketLineReader reader(*connection.duplicate(), 64 * 1024, never);
    std::string line;
    while (reader.next(line) == SocketLineReader::Result::Line) connection.write_all(line + "\n");
  }
}

int tcp_echo_client(const std::string& address, std::uint16_t port, int lines) {
  StopSignal never;
  std::optional<TcpSocket> connection = connect_tcp(address, port, std::chrono::milliseconds(800), never);
  if (!connection) return say("connect-failed"), 1;
  connection->set_no_delay();
  SocketLineReader reader(*connection->duplicate(), 64 * 1024, never);
  std::vector<double> micros;
  std::string line;
  for (int i = 0; i < lines; ++i) {
    const std::string ping = "{\"t\":\"ping\",\"n\":" + std::to_string(i) + "}";
    const auto sent = Clock::now();
    connection->write_all(ping + "\n");
    if (reader.next(line) != SocketLineReader::Result::Line || line != ping) return say("wrong-echo"), 1;
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
  }
  report_round_trips(micros);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto number = [&](std::size_t index, int fallback) {
    return args.size() > index ? std::stoi(args[index]) : fallback;
  };
  try {
    if (args.empty()) {
    } else if (args[0] == "echo") {
      return echo(number(1, 1));
    } else if (args[0] == "dial") {
      return dial(number(1, 20), number(2, 0));
    } else if (args[0] == "no-daemon") {
      return no_daemon();
    } else if (args[0] == "tcp-echo-server") {
      return tcp_echo_server();
    } else if (args[0] == "tcp-echo-client" && args.size() == 4) {
      return tcp_echo_client(args[1], static_cast<std::uint16_t>(number(2, 0)), number(3, 20));
    }
  } catch (const std::exception& error) {
    say("error", error.what());
    return 1;
  }
  std::cerr
      << "usage: lan_netns_peer echo [DEPARTURES] | dial [LINES] [STAY_MS] | no-daemon | tcp-echo-server | "
         "tcp-echo-client ADDRESS PORT LINES\n";
  return 2;
}
