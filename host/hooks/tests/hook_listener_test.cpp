#include "hooks/hook_listener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
// way the host's listener thread does.
class RunningListener {
 public:
  explicit RunningListener(bool dev_mode) : listener_(*HookListener::bind_loopback(0)) {
    thread_ = std::thread([this, dev_mode] {
      while (!stopping_) listener_.serve_one(sink, kToken, dev_mode);
    });
  }
  ~RunningListener() {
    stopping_ = true;
    { LoopbackClient wake(listener_.port()); }  // closing at once ends its read
    thread_.join();
  }
  std::uint16_t port() const { return listener_.port(); }
  RecordingSink sink;

 private:
  HookListener listener_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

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

TEST(HookListener, AnswersAClientThatSendsNothingAndThenServesTheNext) {
  RunningListener listener(false);
  LoopbackClient silent(listener.port());
  ASSERT_TRUE(silent.connected());

  // Queued behind the silent client until its read times out.
  EXPECT_EQ(exchange(listener.port(), hook_request(busy_target())), kNoContent);
  EXPECT_EQ(silent.receive_all(), kNoContent);
  EXPECT_EQ(listener.sink.take(), (std::vector<Event>{{"agent", "busy|claude"}}));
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

  ::testing::internal::CaptureStderr();
  run_hook_listener(sink, {occupant->port(), false, std::string(kToken)});
  std::string said = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(said, "quon: port " + std::to_string(occupant->port()) + " busy, agent hooks disabled\n");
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
