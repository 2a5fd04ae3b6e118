// Loopback load on the hook listener beside a minimal server that only
// accepts, reads once, answers 204 and closes (it must read: closing with an
// unread request resets the connection before the client sees the answer).
// Sequential and 4-client phases, alternated in rounds so background load
// hits both servers alike. Then the latency of valid reports while 200 local
// connections stay open sending nothing, or dribbling a request byte by byte,
// beside the unloaded figure. Every loop is bounded in count and in time.
//
// Arguments: "load" runs only the latency-under-load part.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/utf8.h"
#include "hooks/hook_event.h"
#include "hooks/hook_listener.h"
#include "util/stop_signal.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kResponse = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
constexpr int kRequestsPerPhase = 20'000;
constexpr int kRounds = 10;
constexpr int kClients = 4;
constexpr auto kPhaseTimeLimit = std::chrono::seconds(60);

const std::string kRequest =
    "POST /agent/busy?src=claude&tag=quon-games&k=" + std::string(kToken) +
    " HTTP/1.1\r\nHost: 127.0.0.1:47821\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\n\r\n";

struct CountingSink : quon::EventSink {
  std::atomic<long> events{0};
  void emit(std::string_view, nlohmann::json) override { ++events; }
};

int listening_socket(std::uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(fd, SOMAXCONN);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

void minimal_server(int listen_fd, const std::atomic<bool>& stopping) {
  char buffer[1024];
  while (!stopping) {
    int client = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ::recv(client, buffer, sizeof buffer, 0);
    ::send(client, kResponse.data(), kResponse.size(), MSG_NOSIGNAL);
    ::close(client);
  }
}

// One request as curl makes it; the latency from connect to the server's close.
bool one_request(std::uint16_t port, std::vector<double>& latencies_us) {
  auto start = Clock::now();
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval guard{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  bool ok =
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(kRequest.size());
  std::size_t received = 0;
  char buffer[128];
  for (ssize_t got; ok && (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) received += got;
  ::close(fd);
  ok = ok && received == kResponse.size();
  if (ok) latencies_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  return ok;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

struct Tally {
  std::vector<double> latencies_us;
  double seconds = 0;
  long failures = 0;
  std::vector<double> round_medians_us, round_rates;
};

// `clients` threads share `count` requests; stops early at the time limit.
void run_phase(std::uint16_t port, int clients, int count, Tally& tally) {
  std::vector<std::vector<double>> per_client(clients);
  std::atomic<long> failures{0};
  const auto deadline = Clock::now() + kPhaseTimeLimit;
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      for (int i = c; i < count && Clock::now() < deadline; i += clients) {
        if (!one_request(port, per_client[c])) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> round;
  for (auto& latencies : per_client) round.insert(round.end(), latencies.begin(), latencies.end());
  tally.seconds += seconds;
  tally.failures += failures;
  tally.round_medians_us.push_back(percentile(round, 0.5));
  tally.round_rates.push_back(round.size() / seconds);
  tally.latencies_us.insert(tally.latencies_us.end(), round.begin(), round.end());
}

struct Figures {
  double median_us, p99_us, per_second;
};

Figures figures(const Tally& tally) {
  return {percentile(tally.latencies_us, 0.5), percentile(tally.latencies_us, 0.99),
          tally.latencies_us.size() / tally.seconds};
}

void report(const char* phase, const Tally& listener, const Tally& minimal) {
  Figures l = figures(listener), m = figures(minimal);
  std::printf("%s\n", phase);
  std::printf("  %-16s %8s %9s %10s %9s\n", "server", "median", "p99", "req/s", "failures");
  std::printf("  %-16s %6.1fus %7.1fus %10.0f %9ld\n", "hook listener", l.median_us, l.p99_us, l.per_second,
              listener.failures);
  std::printf("  %-16s %6.1fus %7.1fus %10.0f %9ld\n", "minimal 204", m.median_us, m.p99_us, m.per_second,
              minimal.failures);
  std::printf("  ratio listener/minimal: median %.2fx, p99 %.2fx, time per request %.2fx\n",
              l.median_us / m.median_us, l.p99_us / m.p99_us, m.per_second / l.per_second);
  // Rounds run back to back, so a ratio within a round shares the machine's load.
  std::vector<double> median_ratios, time_ratios;
  for (std::size_t r = 0; r < listener.round_rates.size(); ++r) {
    median_ratios.push_back(listener.round_medians_us[r] / minimal.round_medians_us[r]);
    time_ratios.push_back(minimal.round_rates[r] / listener.round_rates[r]);
  }
  std::printf("  median over %zu rounds of the per-round ratio: median %.2fx, time per request %.2fx\n",
              median_ratios.size(), percentile(median_ratios, 0.5), percentile(time_ratios, 0.5));
}

// What the listener adds per request beside the socket work: decode and judge.
void report_handling_cost() {
  constexpr int kIterations = 200'000;
  long accepted = 0;
  const auto start = Clock::now();
  for (int i = 0; i < kIterations; ++i) {
    accepted += quon::hookserver::event_for_request(quon::utf8::lossy(kRequest), kToken, false).has_value();
  }
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kIterations;
  std::printf("decode and parse one request in process: %.0f ns (%ld accepted)\n", ns, accepted);
}

constexpr int kBackgroundConnections = 200;
constexpr int kReportsPerLoad = 2'000;
constexpr auto kLoadTimeLimit = std::chrono::seconds(60);
constexpr auto kSlowByteInterval = std::chrono::milliseconds(50);

enum class Background { None, Idle, Slow };

int connect_nonblocking(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);  // EINPROGRESS on loopback is fine
  return fd;
}

// Keeps `kBackgroundConnections` connections open on one thread: each sends
// nothing (Idle) or one byte of a valid request every kSlowByteInterval
// (Slow); when the listener answers and closes one, it is opened again.
class BackgroundLoad {
 public:
  BackgroundLoad(std::uint16_t port, Background kind) : port_(port), kind_(kind) {
    if (kind_ == Background::None) return;
    for (int i = 0; i < kBackgroundConnections; ++i) connections_.push_back({connect_nonblocking(port_), 0});
    thread_ = std::thread([this] { run(); });
  }
  ~BackgroundLoad() {
    if (kind_ == Background::None) return;
    stop_.raise();
    thread_.join();
    for (auto& connection : connections_) ::close(connection.fd);
  }
  long reconnects() const { return reconnects_; }

 private:
  struct Connection {
    int fd;
    std::size_t sent;
  };

  void run() {
    std::vector<pollfd> waits;
    auto next_dribble = Clock::now();
    const auto deadline = Clock::now() + kLoadTimeLimit + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
      waits.assign(1, {stop_.fd(), POLLIN, 0});
      for (auto& connection : connections_) waits.push_back({connection.fd, POLLIN, 0});
      const int timeout = kind_ == Background::Slow ? static_cast<int>(kSlowByteInterval.count()) : 100;
      ::poll(waits.data(), waits.size(), timeout);
      if (waits[0].revents) return;
      for (std::size_t i = 1; i < waits.size(); ++i) {
        if (!waits[i].revents) continue;
        Connection& connection = connections_[i - 1];
        char drained[128];
        if (::recv(connection.fd, drained, sizeof drained, MSG_DONTWAIT) > 0) continue;  // the 204 first
        ::close(connection.fd);
        connection = {connect_nonblocking(port_), 0};
        ++reconnects_;
      }
      if (kind_ == Background::Slow && Clock::now() >= next_dribble) {
        next_dribble += kSlowByteInterval;
        for (auto& connection : connections_) {
          if (connection.sent >= kRequest.size()) continue;
          if (::send(connection.fd, kRequest.data() + connection.sent, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
            ++connection.sent;
        }
      }
    }
  }

  const std::uint16_t port_;
  const Background kind_;
  std::vector<Connection> connections_;
  std::atomic<long> reconnects_{0};
  quon::StopSignal stop_;
  std::thread thread_;
};

void report_latency_under_load(std::uint16_t port) {
  std::printf("valid-report latency, %d sequential reports each, %d background connections\n",
              kReportsPerLoad, kBackgroundConnections);
  std::printf("  %-30s %9s %9s %9s %9s %11s\n", "background", "p50", "p99", "max", "failures", "reconnects");
  const std::pair<Background, const char*> loads[] = {
      {Background::None, "none"},
      {Background::Idle, "idle (send nothing)"},
      {Background::Slow, "slow (1 byte per 50 ms)"},
  };
  for (auto [kind, name] : loads) {
    BackgroundLoad load(port, kind);
    std::this_thread::sleep_for(std::chrono::milliseconds(kind == Background::None ? 0 : 300));
    std::vector<double> latencies_us;
    long failures = 0;
    const auto deadline = Clock::now() + kLoadTimeLimit;
    for (int i = 0; i < kReportsPerLoad && Clock::now() < deadline; ++i) {
      if (!one_request(port, latencies_us)) ++failures;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // reports come one by one, not in a flood
    }
    std::printf("  %-30s %7.2fms %7.2fms %7.2fms %9ld %11ld\n", name, percentile(latencies_us, 0.5) / 1000,
                percentile(latencies_us, 0.99) / 1000, percentile(latencies_us, 1.0) / 1000, failures,
                load.reconnects());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool load_only = argc > 1 && std::string_view(argv[1]) == "load";
  CountingSink sink;
  std::optional<quon::HookListener> listener = quon::HookListener::bind_loopback(0);
  if (!listener) return 1;
  quon::StopSignal stop_listener;
  const quon::HookListenerSettings settings{0, false, std::string(kToken), {}};
  std::thread listener_thread([&] { listener->serve(sink, settings, stop_listener); });

  if (!load_only) {
    report_handling_cost();
    std::atomic<bool> stopping{false};
    std::uint16_t minimal_port = 0;
    int minimal_fd = listening_socket(minimal_port);
    std::thread minimal_thread([&] { minimal_server(minimal_fd, stopping); });

    const int per_round = kRequestsPerPhase / kRounds;
    for (int clients : {1, kClients}) {
      Tally on_listener, on_minimal;
      for (int round = 0; round < kRounds; ++round) {
        run_phase(listener->port(), clients, per_round, on_listener);
        run_phase(minimal_port, clients, per_round, on_minimal);
      }
      report(clients == 1 ? "20000 sequential requests" : "20000 requests from 4 concurrent clients",
             on_listener, on_minimal);
    }
    stopping = true;
    std::vector<double> ignored;
    one_request(minimal_port, ignored);  // wakes the accept
    minimal_thread.join();
    ::close(minimal_fd);
  }

  report_latency_under_load(listener->port());
  std::printf("events emitted: %ld\n", sink.events.load());
  stop_listener.raise();
  listener_thread.join();
}
