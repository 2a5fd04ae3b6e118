#include "hooks/hook_listener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "loopback_client.h"
#include "recording_sink.h"

namespace quon {
namespace {

using testing::exchange;
using testing::LoopbackClient;
using testing::RecordingSink;
using Event = RecordingSink::Event;
using namespace std::string_literals;

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kNoContent = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";

std::string hook_request(std::string_view target, std::string_view host = "127.0.0.1:47821",
                         std::string_view method = "POST") {
  return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: " + std::string(host) +
         "\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\n\r\n";
}

std::string busy_target(std::string_view query_before_k = "src=claude&tag=quon-games") {
  return "/agent/busy?" + std::string(query_before_k) + "&k=" + std::string(kToken);
}

// A real listener on a free loopback port, serving on its own thread the
// way the host's listener thread does, until the test ends.
class RunningListener {
 public:
  explicit RunningListener(bool dev_mode, PendingLimits limits = {})
      : listener_(*HookListener::bind_loopback(0)), settings_{0, dev_mode, std::string(kToken), limits} {
    thread_ = std::thread([this] { listener_.serve(sink, settings_, stop_); });
  }
  ~RunningListener() { stop(); }
  void stop() {
    if (!thread_.joinable()) return;
    stop_.raise();
    thread_.join();
  }
  std::uint16_t port() const { return listener_.port(); }
  RecordingSink sink;

 private:
  HookListener listener_;
  HookListenerSettings settings_;
  StopSignal stop_;
  std::thread thread_;
};

// Long enough that no connection in a test runs out of time by itself.
constexpr PendingLimits kPatient{std::chrono::seconds(30), 256};

struct RequestCase {
  const char* name;
  std::string request;
  bool dev_mode;
  std::optional<Event> expected;
};

void PrintTo(const RequestCase& test, std::ostream* out) { *out << test.name; }

std::optional<Event> agent(std::string payload) { return Event{"agent", payload}; }
std::optional<Event> dev_start(std::string game) { return Event{"dev-start", game}; }

std::vector<RequestCase> request_cases() {
  const std::string valid = hook_request(busy_target());
  const std::string beyond_limit_host = "POST " + busy_target() +
                                        " HTTP/1.1\r\nX-Pad: " + std::string(1024, 'x') +
                                        "\r\nHost: 127.0.0.1\r\n\r\n";
  const std::string long_but_host_early = valid + std::string(2000, 'x');
  return {
      {"accepted_busy_report", valid, false, agent("busy|claude")},
      {"accepted_idle_report", hook_request("/agent/idle?src=codex&tag=quon-games&k=" + std::string(kToken)),
       false, agent("idle|codex")},
      {"bare_line_feeds", "POST " + busy_target() + " HTTP/1.1\nHost: 127.0.0.1\n\n", false,
       agent("busy|claude")},
      {"method_in_lower_case", hook_request(busy_target(), "127.0.0.1:47821", "post"), false, std::nullopt},
      {"other_method", hook_request(busy_target(), "127.0.0.1:47821", "GET"), false, std::nullopt},
      {"slash_after_path", hook_request("/agent/busy/?src=claude&k=" + std::string(kToken)), false,
       std::nullopt},
      {"state_in_capitals", hook_request("/agent/BUSY?src=claude&k=" + std::string(kToken)), false,
       std::nullopt},
      {"unknown_state", hook_request("/agent/done?src=claude&k=" + std::string(kToken)), false, std::nullopt},
      {"no_host_line", "POST " + busy_target() + " HTTP/1.1\r\nAccept: */*\r\n\r\n", false, std::nullopt},
      {"host_localhost", hook_request(busy_target(), "localhost"), false, agent("busy|claude")},
      {"host_localhost_with_port", hook_request(busy_target(), "localhost:47821"), false,
       agent("busy|claude")},
      {"host_padded_with_spaces", hook_request(busy_target(), "  127.0.0.1  "), false, agent("busy|claude")},
      {"host_header_lower_case", "POST " + busy_target() + " HTTP/1.1\r\nhost: 127.0.0.1\r\n\r\n", false,
       agent("busy|claude")},
      {"host_localhost_in_capitals", hook_request(busy_target(), "LOCALHOST"), false, std::nullopt},
      {"host_header_name_in_capitals", "POST " + busy_target() + " HTTP/1.1\r\nHOST: 127.0.0.1\r\n\r\n",
       false, std::nullopt},
      {"host_ipv6_loopback", hook_request(busy_target(), "[::1]:47821"), false, std::nullopt},
      {"host_ipv6_loopback_no_port", hook_request(busy_target(), "[::1]"), false, std::nullopt},
      {"host_elsewhere", hook_request(busy_target(), "evil.example:47821"), false, std::nullopt},
      {"first_host_line_decides",
       "POST " + busy_target() + " HTTP/1.1\r\nHost: evil.example\r\nHost: 127.0.0.1\r\n\r\n", false,
       std::nullopt},
      {"wrong_k_before_right_k",
       hook_request("/agent/busy?src=claude&k=ffffffffffffffffffffffffffffffff&k=" + std::string(kToken)),
       false, std::nullopt},
      {"pairs_before_k_do_not_matter", hook_request(busy_target("a=1&k2=x&src=claude&tag=quon-games")), false,
       agent("busy|claude")},
      {"wrong_token_same_length", hook_request("/agent/busy?src=claude&k=0123456789abcdef0123456789abcdee"),
       false, std::nullopt},
      {"token_prefix_only", hook_request("/agent/busy?src=claude&k=0123456789abcdef"), false, std::nullopt},
      {"token_with_extra_byte", hook_request(busy_target() + "0"), false, std::nullopt},
      {"no_token", hook_request("/agent/busy?src=claude&tag=quon-games"), false, std::nullopt},
      {"no_query", hook_request("/agent/busy"), false, std::nullopt},
      {"source_loses_hyphens_and_underscores", hook_request(busy_target("src=my-agent_2")), false,
       agent("busy|myagent2")},
      {"source_cut_at_16", hook_request(busy_target("src=abcdefghijklmnopqrst")), false,
       agent("busy|abcdefghijklmnop")},
      {"source_empty", hook_request(busy_target("src=")), false, agent("busy|")},
      {"source_missing", hook_request(busy_target("tag=quon-games")), false, agent("busy|agent")},
      {"source_percent_encoding_not_decoded", hook_request(busy_target("src=cl%61ude")), false,
       agent("busy|cl61ude")},
      {"only_first_1024_bytes_read_host_beyond", beyond_limit_host, false, std::nullopt},
      {"only_first_1024_bytes_read_host_within", long_but_host_early, false, agent("busy|claude")},
      {"garbage_with_nul_bytes", "\x16\x03\x01\x02\x00\xff\xfe binary \r\n\r\n"s, true, std::nullopt},
      {"dev_start_any_method", "GET /dev/start/chess?x=1 HTTP/1.1\r\n\r\n", true, dev_start("chess")},
      {"dev_start_off_outside_dev_mode", "GET /dev/start/chess?x=1 HTTP/1.1\r\n\r\n", false, std::nullopt},
      {"dev_start_unicode_letters_and_digits",
       "GET /dev/start/\xC3\xA9"
       "checs2\xE8\xB1\xA1\xE6\xA3\x8B-x HTTP/1.1\r\n\r\n",
       true,
       dev_start("\xC3\xA9"
                 "checs2\xE8\xB1\xA1\xE6\xA3\x8B")},
      {"dev_start_empty_run", "POST /dev/start/?game=rps HTTP/1.1\r\n\r\n", true, dev_start("")},
      {"dev_start_invalid_utf8_ends_run",
       "GET /dev/start/ab\xFF"
       "cd HTTP/1.1\r\n\r\n",
       true, dev_start("ab")},
      {"dev_start_only_on_first_line", "GET / HTTP/1.1\r\nReferer: /dev/start/chess\r\n\r\n", true,
       std::nullopt},
      {"accepted_report_is_not_dev_start", hook_request(busy_target("src=claude&x=/dev/start/chess")), true,
       agent("busy|claude")},
  };
}

class HookRequestOverTcp : public ::testing::TestWithParam<RequestCase> {};

TEST_P(HookRequestOverTcp, EmitsTheExpectedEventAndAlwaysAnswers204) {
  const RequestCase& test = GetParam();
  RunningListener listener(test.dev_mode);

  EXPECT_EQ(exchange(listener.port(), test.request), kNoContent);

  std::vector<Event> events = listener.sink.take();
  if (test.expected) {
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], *test.expected);
  } else {
    EXPECT_TRUE(events.empty()) << events[0].first << " " << events[0].second;
  }
}

INSTANTIATE_TEST_SUITE_P(Requests, HookRequestOverTcp, ::testing::ValuesIn(request_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HookListener, ServesReportsWhileSilentClientsHoldTheirConnections) {
  RunningListener listener(false, kPatient);
  std::vector<std::unique_ptr<LoopbackClient>> silent;
  for (int i = 0; i < 20; ++i) {
    silent.push_back(std::make_unique<LoopbackClient>(listener.port()));
    ASSERT_TRUE(silent.back()->connected());
  }

  for (int i = 0; i < 3; ++i) EXPECT_EQ(exchange(listener.port(), hook_request(busy_target())), kNoContent);

  EXPECT_EQ(listener.sink.take(), (std::vector<Event>(3, {"agent", "busy|claude"})));
  for (auto& client : silent) EXPECT_FALSE(client->answered_yet());
}

TEST(HookListener, ReadsARequestThatArrivesInPieces) {
  const std::string request = hook_request(busy_target());
  const std::size_t host_at = request.find("Host:");
  const std::size_t splits[] = {4, request.find("\r\n"), host_at + 3, request.size() - 1, request.size() - 2};
  RunningListener listener(false, kPatient);
  for (std::size_t split : splits) {
    LoopbackClient client(listener.port());
    client.send(std::string_view(request).substr(0, split));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(client.answered_yet()) << "answered before the rest, split at " << split;
    client.send(std::string_view(request).substr(split));
    EXPECT_EQ(client.receive_all(), kNoContent);
    EXPECT_EQ(listener.sink.take(), (std::vector<Event>{{"agent", "busy|claude"}})) << "split at " << split;
  }
}

TEST(HookListener, ServesOthersWhileASlowClientSendsByteByByte) {
  RunningListener listener(false, kPatient);
  const std::string slow_request = hook_request("/agent/idle?src=codex&k=" + std::string(kToken));
  LoopbackClient slow(listener.port());
  std::size_t sent = 0;
  for (; sent < slow_request.size() / 2; ++sent) {
    slow.send(slow_request.substr(sent, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  EXPECT_EQ(exchange(listener.port(), hook_request(busy_target())), kNoContent);
  EXPECT_EQ(listener.sink.take(), (std::vector<Event>{{"agent", "busy|claude"}}));

  for (; sent < slow_request.size(); ++sent) slow.send(slow_request.substr(sent, 1));
  EXPECT_EQ(slow.receive_all(), kNoContent);
  EXPECT_EQ(listener.sink.take(), (std::vector<Event>{{"agent", "idle|codex"}}));
}

TEST(HookListener, JudgesWhatArrivedWhenTheClientHangsUpOrItsTimeIsUp) {
  const std::string without_blank_line = "POST " + busy_target() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  RunningListener listener(false, {std::chrono::milliseconds(100), 256});

  LoopbackClient hangs_up(listener.port());
  hangs_up.send(without_blank_line);
  hangs_up.finish_sending();
  EXPECT_EQ(hangs_up.receive_all(), kNoContent);
  EXPECT_EQ(listener.sink.take(), (std::vector<Event>{{"agent", "busy|claude"}}));

  LoopbackClient stalls(listener.port());
  stalls.send(without_blank_line);
  LoopbackClient silent(listener.port());
  EXPECT_EQ(stalls.receive_all(), kNoContent);
  EXPECT_EQ(silent.receive_all(), kNoContent);
  EXPECT_EQ(listener.sink.take(), (std::vector<Event>{{"agent", "busy|claude"}}));
}

TEST(HookListener, WhenFullTheOldestConnectionIsAnsweredToMakeRoom) {
  RunningListener listener(false, {std::chrono::seconds(30), 3});
  LoopbackClient oldest(listener.port());
  oldest.send("POST " + busy_target("src=first") + " HTTP/1.1\r\nHost: localhost\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // accepted before the others
  LoopbackClient second(listener.port());
  LoopbackClient third(listener.port());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));

  EXPECT_EQ(exchange(listener.port(), hook_request(busy_target())), kNoContent);

  EXPECT_EQ(oldest.receive_all(), kNoContent);
  EXPECT_EQ(listener.sink.take(), (std::vector<Event>{{"agent", "busy|first"}, {"agent", "busy|claude"}}));
  EXPECT_FALSE(second.answered_yet());
  EXPECT_FALSE(third.answered_yet());
}

TEST(HookListener, StopsPromptlyAndClosesTheConnectionsStillOpen) {
  RunningListener listener(false, kPatient);
  LoopbackClient silent(listener.port());
  // Answered after the silent one connected, so that one is open in the listener now.
  EXPECT_EQ(exchange(listener.port(), hook_request(busy_target())), kNoContent);

  listener.stop();

  EXPECT_EQ(silent.receive_all(), "");
  EXPECT_TRUE(silent.answered_yet());
}

TEST(HookListener, SurvivesClientsThatHangUpOrOverflow) {
  RunningListener listener(false);
  {
    // Writing the answer to a reset connection must not raise SIGPIPE.
    LoopbackClient vanishing(listener.port());
    vanishing.reset();
  }
  {
    LoopbackClient flooding(listener.port());
    flooding.send(std::string(64 * 1024, 'A'));
  }
  EXPECT_EQ(exchange(listener.port(), hook_request(busy_target())), kNoContent);
  EXPECT_EQ(listener.sink.take(), (std::vector<Event>{{"agent", "busy|claude"}}));
}

TEST(HookListener, ReportsABusyPortOnStderrAndReturns) {
  std::optional<HookListener> occupant = HookListener::bind_loopback(0);
  ASSERT_TRUE(occupant);
  RecordingSink sink;

  StopSignal never;
  ::testing::internal::CaptureStderr();
  run_hook_listener(sink, {occupant->port(), false, std::string(kToken), {}}, never);
  std::string said = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(said, "quon: port " + std::to_string(occupant->port()) + " busy, agent hooks disabled\n");
}

TEST(HookListenerThread, AnswersARequestThatArrivedBetweenBindingAndServing) {
  std::optional<HookListener> bound = HookListener::bind_loopback(0);
  ASSERT_TRUE(bound);
  const std::uint16_t port = bound->port();
  // Sent while nothing serves the port yet: it waits in the backlog.
  LoopbackClient early(port);
  ASSERT_TRUE(early.connected());
  early.send(hook_request(busy_target()));

  RecordingSink sink;
  {
    HookListenerThread thread(sink, {port, false, std::string(kToken), kPatient}, std::move(bound));
    EXPECT_EQ(early.receive_all(), kNoContent);
  }
  EXPECT_EQ(sink.take(), (std::vector<Event>{{"agent", "busy|claude"}}));
}

TEST(HookListenerThread, ReportsTheBusyPortWhenNothingWasBound) {
  RecordingSink sink;
  ::testing::internal::CaptureStderr();
  { HookListenerThread thread(sink, {4242, false, std::string(kToken), {}}, std::nullopt); }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quon: port 4242 busy, agent hooks disabled\n");
}

TEST(HookPort, ReadsQuonPortStrictly) {
  struct Case {
    const char* value;
    std::uint16_t port;
  };
  const Case cases[] = {
      {nullptr, 47821}, {"8080", 8080}, {"+8080", 8080}, {"0", 0},      {"65535", 65535}, {"65536", 47821},
      {"-1", 47821},    {"abc", 47821}, {"", 47821},     {"+", 47821},  {"++80", 47821},  {" 80", 47821},
      {"80 ", 47821},   {"80x", 47821}, {"0x50", 47821}, {"00080", 80},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hook_port_from(c.value), c.port) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
}  // namespace quon
