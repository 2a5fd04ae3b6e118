// Large-office benchmark (see office.sh): N WebSocket clients join one office on loopback, then
// each changes its name every few seconds. Meanwhile a second thread asks GET /healthz every
// 20 ms. At the end every client must still be connected and its last roster must list all
// the others under their final names. Every phase is bounded in time.
// Prints one JSON object: join time, /healthz latency, rosters received, members lost.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "flags.h"
#include "ws_client.h"

namespace quon::bench {
namespace {

struct Settings {
  int port = 8787;
  int members = 1000;
  double churn_seconds = 10;
  double rename_every_seconds = 2;
};

constexpr const char* kOffice = "BIGOFFICE1";

// GET /healthz on a fresh connection every 20 ms until stopped; latencies in microseconds.
class HealthProbe {
 public:
  explicit HealthProbe(int port) : port_(port), thread_([this] { run(); }) {}
  ~HealthProbe() { stop(); }

  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<double> latencies_ms() const { return latencies_ms_; }
  int failures() const { return failures_; }

 private:
  void run() {
    while (!stopping_) {
      const std::int64_t start = now_ns();
      if (probe())
        latencies_ms_.push_back(double(now_ns() - start) / 1e6);
      else
        ++failures_;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  bool probe() const {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    const timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const auto address = loopback(port_);
    std::string response;
    const std::string request = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        write(fd, request.data(), request.size()) == ssize_t(request.size())) {
      char chunk[512];
      for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) response.append(chunk, std::size_t(n));
    }
    close(fd);
    return response.starts_with("HTTP/1.1 200") && response.ends_with("ok\n");
  }

  int port_;
  std::atomic<bool> stopping_{false};
  std::vector<double> latencies_ms_;
  int failures_ = 0;
  std::thread thread_;
};

struct Client {
  WsClient ws;
  std::string id;
  std::string name;
  std::string last_roster;
};

class OfficeChurn {
 public:
  explicit OfficeChurn(Settings settings) : s_(settings), clients_(settings.members) {}

  void run() {
    HealthProbe probe(s_.port);
    const std::int64_t start = now_ns();
    join_all();
    const bool joined = settle(start + 60'000'000'000);
    const double join_ms = double(now_ns() - start) / 1e6;
    const std::uint64_t join_rosters = rosters_, join_bytes = roster_bytes_;

    const std::int64_t churn_start = now_ns();
    churn(churn_start + std::int64_t(s_.churn_seconds * 1e9));
    const bool settled = settle(now_ns() + 10'000'000'000);
    probe.stop();

    auto latencies = probe.latencies_ms();
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double p) {
      return latencies.empty() ? 0.0 : latencies[std::size_t(p * double(latencies.size() - 1))];
    };
    int closed = 0, incomplete = 0;
    for (const Client& c : clients_) {
      closed += !c.ws.is_open();
      incomplete += c.ws.is_open() && !roster_is_complete(c);
    }
    std::printf(
        "{\"members\":%d,\"joined\":%s,\"join_ms\":%.0f,\"join_rosters\":%llu,\"join_roster_mb\":%.1f,"
        "\"churn_seconds\":%.0f,\"renames\":%llu,\"churn_rosters\":%llu,\"churn_roster_mb\":%.1f,"
        "\"settled\":%s,\"closed_clients\":%d,\"incomplete_rosters\":%d,"
        "\"healthz\":{\"probes\":%zu,\"failures\":%d,\"p50_ms\":%.2f,\"p99_ms\":%.2f,\"max_ms\":%.2f}}\n",
        s_.members, joined ? "true" : "false", join_ms, (unsigned long long)join_rosters, join_bytes / 1e6,
        s_.churn_seconds, (unsigned long long)renames_, (unsigned long long)(rosters_ - join_rosters),
        (roster_bytes_ - join_bytes) / 1e6, settled ? "true" : "false", closed, incomplete, latencies.size(),
        probe.failures(), at(0.5), at(0.99), latencies.empty() ? 0.0 : latencies.back());
  }

 private:
  void join_all() {
    for (int i = 0; i < s_.members; ++i) {
      Client& c = clients_[i];
      c.id = "m" + std::to_string(i);
      c.name = "Member " + std::to_string(i);
      c.ws.open(s_.port, events_, static_cast<std::uint32_t>(i));
      send_hello(i);
      pump(now_ns());  // keep reading the others while joining
    }
  }

  void send_hello(int i) {
    Client& c = clients_[i];
    c.ws.queue("{\"t\":\"hello\",\"id\":\"" + c.id + "\",\"name\":\"" + c.name + "\",\"office\":\"" +
               kOffice + "\",\"nearby\":false}");
    flush(i);
  }

  // Each member renames itself every rename_every_seconds, the members spread over that time.
  void churn(std::int64_t until) {
    const std::int64_t start = now_ns();
    const double per_second = s_.members / s_.rename_every_seconds;
    std::uint64_t done = 0;
    while (now_ns() < until) {
      const auto due = std::uint64_t(double(now_ns() - start) / 1e9 * per_second);
      for (; done < due; ++done) {
        const int i = int(done % std::uint64_t(s_.members));
        if (!clients_[i].ws.is_open()) continue;
        clients_[i].name = "Member " + std::to_string(i) + " #" + std::to_string(done / s_.members + 1);
        send_hello(i);
        ++renames_;
      }
      pump(now_ns() + 1'000'000);
    }
  }

  // Reads until every client's roster is complete and current, or `deadline`.
  bool settle(std::int64_t deadline) {
    while (now_ns() < deadline) {
      pump(now_ns() + 250'000'000);
      if (std::all_of(clients_.begin(), clients_.end(),
                      [&](const Client& c) { return c.ws.is_open() && roster_is_complete(c); }))
        return true;
    }
    return false;
  }

  // The roster lists every other member once, under its current name. Entries read
  // {"id":"m<i>","name":"…","tier":0}; names here need no escapes.
  bool roster_is_complete(const Client& c) const {
    constexpr std::string_view kId = "{\"id\":\"m", kName = "\",\"name\":\"";
    std::vector<bool> seen(clients_.size(), false);
    std::size_t listed = 0;
    const std::string_view roster = c.last_roster;
    for (std::size_t at = 0; (at = roster.find(kId, at)) != std::string_view::npos;) {
      at += kId.size();
      const std::size_t index = std::strtoul(roster.data() + at, nullptr, 10);
      const std::size_t name_at = roster.find(kName, at);
      if (index >= clients_.size() || seen[index] || name_at == std::string_view::npos) return false;
      const std::size_t name_start = name_at + kName.size();
      const std::string_view name = roster.substr(name_start, roster.find('"', name_start) - name_start);
      if (name != clients_[index].name || &clients_[index] == &c) return false;
      seen[index] = true;
      ++listed;
    }
    return listed == clients_.size() - 1;
  }

  void pump(std::int64_t until) {
    do {
      const int wait_ms = int(std::max<std::int64_t>(0, (until - now_ns()) / 1'000'000));
      events_.wait(
          std::min(wait_ms, 5), [&](std::uint32_t i) { flush(int(i)); },
          [&](std::uint32_t i) { read_from(int(i)); });
    } while (now_ns() < until);
  }

  void read_from(int i) {
    Client& c = clients_[i];
    const auto read = c.ws.read_once();
    if (read == WsClient::Read::Nothing) return;
    if (read != WsClient::Read::Data) return lose(i);
    c.ws.take_frames([&](const ServerFrame& frame) {
      if (frame.opcode == 0x8) {
        lose(i);
        return false;
      }
      if (frame.opcode == 0x9) {  // as browsers do: the relay drops clients that stay silent
        c.ws.queue(frame.payload, 0x8A);
        flush(i);
      }
      if (frame.opcode == 0x1 && frame.payload.starts_with("{\"peers\":")) {
        c.last_roster.assign(frame.payload);
        ++rosters_;
        roster_bytes_ += frame.payload.size();
      }
      return true;
    });
  }

  void lose(int i) {
    Client& c = clients_[i];
    if (!c.ws.is_open()) return;
    c.ws.close();
    std::fprintf(stderr, "office_churn: the relay closed %s\n", c.id.c_str());
  }

  void flush(int i) {
    if (!clients_[i].ws.flush()) lose(i);
  }

  Settings s_;
  std::vector<Client> clients_;
  ClientEvents events_{256};
  std::uint64_t rosters_ = 0;
  std::uint64_t roster_bytes_ = 0;
  std::uint64_t renames_ = 0;
};

Settings parse(int argc, char** argv) {
  Settings s;
  const auto unknown = read_flags(argc, argv,
                                  {{"--port", &s.port},
                                   {"--members", &s.members},
                                   {"--churn", &s.churn_seconds},
                                   {"--rename-every", &s.rename_every_seconds}});
  if (unknown) fail("unknown flag " + *unknown);
  return s;
}

}  // namespace
}  // namespace quon::bench

int main(int argc, char** argv) {
  quon::bench::OfficeChurn(quon::bench::parse(argc, argv)).run();
  return 0;
}
