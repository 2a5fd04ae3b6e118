// Loopback load on the hook listener beside a minimal server that only
// accepts, reads once, answers 204 and closes (it must read: closing with an
// unread request resets the connection before the client sees the answer).
// Sequential and 4-client phases, alternated in rounds so background load
// hits both servers alike. Every loop is bounded in count and in time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/utf8.h"
#include "hooks/hook_event.h"
#include "hooks/hook_listener.h"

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

}  // namespace

int main() {
  report_handling_cost();
  CountingSink sink;
  std::optional<quon::HookListener> listener = quon::HookListener::bind_loopback(0);
  if (!listener) return 1;
  std::atomic<bool> stopping{false};
  std::thread listener_thread([&] {
    while (!stopping) listener->serve_one(sink, kToken, false);
  });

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
  std::printf("events emitted: %ld\n", sink.events.load());

  stopping = true;
  for (std::uint16_t port : {listener->port(), minimal_port}) {
    std::vector<double> ignored;
    one_request(port, ignored);  // wakes the accept
  }
  listener_thread.join();
  minimal_thread.join();
  ::close(minimal_fd);
}
