// Load generator for the relay benchmark (see run.sh): N WebSocket clients in two-person
// offices on loopback, each pair exchanging small "fwd" frames.
//
// One thread, epoll, hand-made WebSocket frames: it has to stay cheaper per frame than the
// relay it measures. Phases, each bounded in time:
//   1. connect and say hello; wait until every client sees its partner; read the relay's RSS
//   2. saturation: every client keeps --window frames in flight to its partner (closed loop)
//   3. drain the frames still in flight
//   4. fixed rate: every client sends --rate frames per second (open loop)
// Prints one JSON object with frames/s, latency percentiles and memory per connection.
// With --second-port, the odd clients connect there, so that every pair is split across two
// relay nodes; --server-pid then repeats (CPU and memory are summed over the relays) and
// --redis-pid adds Redis's CPU per frame.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "flags.h"
#include "ws_client.h"

namespace quon::bench {
namespace {

struct Settings {
  int port = 8787;
  int clients = 2000;
  int window = 4;
  double rate_per_client = 10;
  double warmup_seconds = 2;
  double measure_seconds = 8;
  int second_port = 0;
  std::vector<long> server_pids;
  long redis_pid = 0;
};

// CPU time (user + system) the process has used, in seconds.
double cpu_seconds(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto after_name = text.rfind(')');
  if (after_name == std::string::npos) return 0;
  std::istringstream fields(text.substr(after_name + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stol(field);
  return double(ticks) / double(sysconf(_SC_CLK_TCK));
}

long resident_kb(long pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

double cpu_seconds(const std::vector<long>& pids) {
  double sum = 0;
  for (long pid : pids) sum += cpu_seconds(pid);
  return sum;
}

long resident_kb(const std::vector<long>& pids) {
  if (pids.empty()) return -1;
  long sum = 0;
  for (long pid : pids) sum += resident_kb(pid);
  return sum;
}

struct Client {
  WsClient ws;
  int partner = 0;
  std::string id;
  bool sees_partner = false;
};

class LoadGenerator {
 public:
  explicit LoadGenerator(Settings settings) : s_(settings), clients_(settings.clients) {}

  void run() {
    const long rss_before = resident_kb(s_.server_pids);
    connect_all();
    wait_until_paired();
    const long rss_after = resident_kb(s_.server_pids);

    mode_ = Mode::ClosedLoop;
    for (int i = 0; i < s_.clients; ++i)
      for (int k = 0; k < s_.window; ++k) queue_frame(i);
    flush_all();
    const auto saturation = measure();

    mode_ = Mode::Drain;
    pump(now_ns() + 1'000'000'000);

    mode_ = Mode::OpenLoop;
    const auto fixed = measure();
    const long rss_end = resident_kb(s_.server_pids);

    std::printf(
        "{\"clients\":%d,\"window\":%d,\"rss_before_kb\":%ld,\"rss_paired_kb\":%ld,"
        "\"rss_end_kb\":%ld,\"kb_per_connection\":%.2f,"
        "\"saturation\":{\"frames_per_s\":%.0f,\"p50_us\":%.0f,\"p99_us\":%.0f,"
        "\"relay_cpu_us_per_frame\":%.2f,\"redis_cpu_us_per_frame\":%.2f},"
        "\"fixed_rate\":{\"offered_per_s\":%.0f,\"frames_per_s\":%.0f,\"p50_us\":%.0f,"
        "\"p99_us\":%.0f,\"relay_cpu_us_per_frame\":%.2f,\"redis_cpu_us_per_frame\":%.2f}}\n",
        s_.clients, s_.window, rss_before, rss_after, rss_end,
        rss_before > 0 ? double(rss_after - rss_before) / s_.clients : -1.0, saturation.frames_per_second,
        saturation.p50, saturation.p99, saturation.relay_cpu_us_per_frame, saturation.redis_cpu_us_per_frame,
        s_.rate_per_client * s_.clients, fixed.frames_per_second, fixed.p50, fixed.p99,
        fixed.relay_cpu_us_per_frame, fixed.redis_cpu_us_per_frame);
  }

 private:
  enum class Mode { Setup, ClosedLoop, Drain, OpenLoop };
  struct Result {
    double frames_per_second, p50, p99, relay_cpu_us_per_frame, redis_cpu_us_per_frame;
  };

  void connect_all() {
    for (int i = 0; i < s_.clients; ++i) {
      Client& c = clients_[i];
      c.id = "c" + std::to_string(i);
      c.partner = i ^ 1;
      c.ws.open(s_.second_port && i % 2 ? s_.second_port : s_.port, events_, static_cast<std::uint32_t>(i));

      char office[16];
      std::snprintf(office, sizeof office, "B%07d", i / 2);
      c.ws.queue("{\"t\":\"hello\",\"id\":\"" + c.id + "\",\"name\":\"Bench\",\"office\":\"" + office +
                 "\",\"nearby\":false}");
      flush(i);
    }
  }

  void wait_until_paired() {
    const std::int64_t deadline = now_ns() + 60'000'000'000;
    while (paired_ < s_.clients) {
      if (now_ns() > deadline) fail("clients did not see their partners within 60 s");
      pump(now_ns() + 100'000'000);
    }
  }

  Result measure() {
    const std::int64_t start = now_ns();
    const std::int64_t from = start + std::int64_t(s_.warmup_seconds * 1e9);
    const std::int64_t until = from + std::int64_t(s_.measure_seconds * 1e9);
    window_from_ = from;
    window_until_ = until;
    latencies_us_.clear();
    latencies_us_.reserve(4'000'000);
    sent_open_loop_ = 0;
    open_loop_start_ = start;
    pump(from);
    const double cpu_from = cpu_seconds(s_.server_pids);
    const double redis_from = s_.redis_pid ? cpu_seconds(s_.redis_pid) : 0;
    pump(until);
    const double cpu_used = cpu_seconds(s_.server_pids) - cpu_from;
    const double redis_used = s_.redis_pid ? cpu_seconds(s_.redis_pid) - redis_from : 0;
    const double seconds = (until - from) / 1e9;
    if (latencies_us_.empty()) return {0, 0, 0, 0, 0};
    auto percentile = [&](double p) {
      auto nth = latencies_us_.begin() + std::ptrdiff_t(p * double(latencies_us_.size() - 1));
      std::nth_element(latencies_us_.begin(), nth, latencies_us_.end());
      return double(*nth);
    };
    const double count = double(latencies_us_.size());
    return {count / seconds, percentile(0.50), percentile(0.99), cpu_used * 1e6 / count,
            redis_used * 1e6 / count};
  }

  // Runs the event loop until `until` (monotonic ns).
  void pump(std::int64_t until) {
    while (now_ns() < until) {
      if (mode_ == Mode::OpenLoop) send_due_frames();
      events_.wait(
          1, [&](std::uint32_t i) { flush(int(i)); }, [&](std::uint32_t i) { read_from(int(i)); });
    }
  }

  // Open loop: frames due since the phase began, spread over the clients in turn.
  void send_due_frames() {
    const std::int64_t now = now_ns();
    const double total = s_.rate_per_client * s_.clients;
    const auto due = std::int64_t(double(now - open_loop_start_) / 1e9 * total);
    std::vector<int> touched;
    for (; sent_open_loop_ < due; ++sent_open_loop_) {
      const int i = int(sent_open_loop_ % s_.clients);
      queue_frame(i);
      touched.push_back(i);
    }
    for (int i : touched) flush(i);
  }

  void read_from(int i) {
    Client& c = clients_[i];
    switch (c.ws.read_once()) {
      case WsClient::Read::Data:
        break;
      case WsClient::Read::Nothing:
        return;
      case WsClient::Read::Closed:
        fail("relay closed client " + c.id);
      case WsClient::Read::Failed:
        fail("read");
    }
    const std::int64_t now = now_ns();
    c.ws.take_frames([&](const ServerFrame& frame) {
      if (frame.opcode == 0x1) on_text(i, frame.payload, now);
      return true;
    });
    flush(i);
  }

  void on_text(int i, std::string_view text, std::int64_t now) {
    Client& c = clients_[i];
    if (text.find("\"peers\"") != std::string_view::npos) {
      if (!c.sees_partner && text.find("\"" + clients_[c.partner].id + "\"") != std::string_view::npos) {
        c.sees_partner = true;
        ++paired_;
      }
      return;
    }
    const auto stamp = text.find("\"s\":");
    if (stamp == std::string_view::npos) return;
    const std::int64_t sent = std::strtoll(text.data() + stamp + 4, nullptr, 10);
    if (now >= window_from_ && now < window_until_)
      latencies_us_.push_back(std::uint32_t((now - sent) / 1000));
    if (mode_ == Mode::ClosedLoop) queue_frame(i);
  }

  void queue_frame(int i) {
    Client& c = clients_[i];
    char payload[160];
    const int n = std::snprintf(payload, sizeof payload,
                                "{\"t\":\"fwd\",\"to\":\"%s\",\"cid\":\"bench\",\"data\":"
                                "{\"t\":\"b\",\"s\":%lld}}",
                                clients_[c.partner].id.c_str(), static_cast<long long>(now_ns()));
    c.ws.queue(std::string_view(payload, std::size_t(n)));
  }

  void flush(int i) {
    if (!clients_[i].ws.flush()) fail("write");
  }

  void flush_all() {
    for (int i = 0; i < s_.clients; ++i) flush(i);
  }

  Settings s_;
  std::vector<Client> clients_;
  ClientEvents events_{1024};
  int paired_ = 0;
  Mode mode_ = Mode::Setup;
  std::int64_t window_from_ = 0, window_until_ = 0;
  std::int64_t open_loop_start_ = 0, sent_open_loop_ = 0;
  std::vector<std::uint32_t> latencies_us_;
};

Settings parse(int argc, char** argv) {
  Settings s;
  const auto unknown = read_flags(argc, argv,
                                  {{"--port", &s.port},
                                   {"--clients", &s.clients},
                                   {"--window", &s.window},
                                   {"--rate", &s.rate_per_client},
                                   {"--warmup", &s.warmup_seconds},
                                   {"--measure", &s.measure_seconds},
                                   {"--server-pid", &s.server_pids},
                                   {"--second-port", &s.second_port},
                                   {"--redis-pid", &s.redis_pid}});
  if (unknown) fail("unknown flag " + *unknown);
  s.clients &= ~1;  // whole pairs
  return s;
}

}  // namespace
}  // namespace quon::bench

int main(int argc, char** argv) {
  quon::bench::LoadGenerator(quon::bench::parse(argc, argv)).run();
  return 0;
}
