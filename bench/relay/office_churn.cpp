// Large-office benchmark (see office.sh): N WebSocket clients join one office on loopback, then
// each changes its name every few seconds. Meanwhile a second thread asks GET /healthz every
// 20 ms. At the end every client must still be connected and its last roster must list all
// the others under their final names. Every phase is bounded in time.
// Prints one JSON object: join time, /healthz latency, rosters received, members lost.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client_frame.h"

namespace {

struct Settings {
  int port = 8787;
  int members = 1000;
  double churn_seconds = 10;
  double rename_every_seconds = 2;
};

constexpr const char* kOffice = "BIGOFFICE1";

std::int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "office_churn: %s (%s)\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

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
  int fd = -1;
  std::string id;
  std::string name;
  std::string in;
  std::string out;
  std::string last_roster;
  bool closed = false;
  std::uint32_t mask = 0;
};

class OfficeChurn {
 public:
  explicit OfficeChurn(Settings settings) : s_(settings), clients_(settings.members) {
    epoll_ = epoll_create1(0);
    if (epoll_ < 0) fail("epoll_create1");
  }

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
      closed += c.closed;
      incomplete += !c.closed && !roster_is_complete(c);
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
    const auto address = loopback(s_.port);
    for (int i = 0; i < s_.members; ++i) {
      Client& c = clients_[i];
      c.id = "m" + std::to_string(i);
      c.name = "Member " + std::to_string(i);
      c.mask = 0x9e3779b9u * static_cast<std::uint32_t>(i + 1);
      c.fd = socket(AF_INET, SOCK_STREAM, 0);
      if (c.fd < 0) fail("socket (raise ulimit -n)");
      if (connect(c.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) fail("connect");
      const int one = 1;
      setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      handshake(c);
      fcntl(c.fd, F_SETFL, fcntl(c.fd, F_GETFL) | O_NONBLOCK);
      epoll_event event{EPOLLIN, {.u32 = static_cast<std::uint32_t>(i)}};
      epoll_ctl(epoll_, EPOLL_CTL_ADD, c.fd, &event);
      send_hello(i);
      pump(now_ns());  // keep reading the others while joining
    }
  }

  void handshake(Client& c) {
    const std::string request =
        "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (write(c.fd, request.data(), request.size()) != ssize_t(request.size())) fail("write");
    std::string response;
    char chunk[1024];
    while (response.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = read(c.fd, chunk, sizeof chunk);
      if (n <= 0) fail("handshake read");
      response.append(chunk, std::size_t(n));
    }
    if (!response.starts_with("HTTP/1.1 101")) fail("upgrade refused: " + response.substr(0, 40));
    c.in = response.substr(response.find("\r\n\r\n") + 4);
  }

  void send_hello(int i) {
    Client& c = clients_[i];
    append_frame(c, "{\"t\":\"hello\",\"id\":\"" + c.id + "\",\"name\":\"" + c.name + "\",\"office\":\"" +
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
        if (clients_[i].closed) continue;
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
                      [&](const Client& c) { return !c.closed && roster_is_complete(c); }))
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
    epoll_event events[256];
    do {
      const int wait_ms = int(std::max<std::int64_t>(0, (until - now_ns()) / 1'000'000));
      const int n = epoll_wait(epoll_, events, 256, std::min(wait_ms, 5));
      for (int k = 0; k < n; ++k) {
        const int i = int(events[k].data.u32);
        if (events[k].events & EPOLLOUT) flush(i);
        if (events[k].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) read_from(i);
      }
    } while (now_ns() < until);
  }

  void read_from(int i) {
    Client& c = clients_[i];
    char chunk[65536];
    const ssize_t n = read(c.fd, chunk, sizeof chunk);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return lose(i);
    if (n < 0) return;
    c.in.append(chunk, std::size_t(n));
    parse_frames(i);
  }

  void lose(int i) {
    Client& c = clients_[i];
    if (c.closed) return;
    c.closed = true;
    epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
    close(c.fd);
    std::fprintf(stderr, "office_churn: the relay closed %s\n", c.id.c_str());
  }

  void parse_frames(int i) {
    Client& c = clients_[i];
    std::size_t at = 0;
    while (c.in.size() - at >= 2) {
      const auto* p = reinterpret_cast<const unsigned char*>(c.in.data() + at);
      std::size_t length = p[1] & 0x7f;
      std::size_t header = 2;
      if (length == 126) {
        if (c.in.size() - at < 4) break;
        length = (std::size_t(p[2]) << 8) | p[3];
        header = 4;
      } else if (length == 127) {
        if (c.in.size() - at < 10) break;
        length = 0;
        for (int k = 2; k < 10; ++k) length = (length << 8) | p[k];
        header = 10;
      }
      if (c.in.size() - at < header + length) break;
      const std::string_view payload(c.in.data() + at + header, length);
      const int opcode = p[0] & 0x0f;
      if (opcode == 0x8) return lose(i);
      if (opcode == 0x9) {  // as browsers do: the relay drops clients that stay silent
        append_frame(c, payload, 0x8A);
        flush(i);
      }
      if (opcode == 0x1 && payload.starts_with("{\"peers\":")) {
        c.last_roster.assign(payload);
        ++rosters_;
        roster_bytes_ += payload.size();
      }
      at += header + length;
    }
    c.in.erase(0, at);
  }

  static void append_frame(Client& c, std::string_view payload, unsigned char first_byte = 0x81) {
    quon::bench::append_masked_frame(c.out, c.mask, payload, first_byte);
  }

  void flush(int i) {
    Client& c = clients_[i];
    while (!c.out.empty() && !c.closed) {
      const ssize_t n = write(c.fd, c.out.data(), c.out.size());
      if (n > 0) {
        c.out.erase(0, std::size_t(n));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        epoll_event event{EPOLLIN | EPOLLOUT, {.u32 = static_cast<std::uint32_t>(i)}};
        epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &event);
        return;
      }
      return lose(i);
    }
    epoll_event event{EPOLLIN, {.u32 = static_cast<std::uint32_t>(i)}};
    epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &event);
  }

  Settings s_;
  std::vector<Client> clients_;
  int epoll_ = -1;
  std::uint64_t rosters_ = 0;
  std::uint64_t roster_bytes_ = 0;
  std::uint64_t renames_ = 0;
};

Settings parse(int argc, char** argv) {
  Settings s;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const char* value = argv[i + 1];
    if (flag == "--port")
      s.port = std::atoi(value);
    else if (flag == "--members")
      s.members = std::atoi(value);
    else if (flag == "--churn")
      s.churn_seconds = std::atof(value);
    else if (flag == "--rename-every")
      s.rename_every_seconds = std::atof(value);
    else
      fail("unknown flag " + flag);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  OfficeChurn(parse(argc, argv)).run();
  return 0;
}
