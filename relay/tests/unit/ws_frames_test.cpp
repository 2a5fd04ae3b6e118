#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ws/frames.h"
#include "ws/handshake.h"

namespace quon::relay {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::size_t kMax = 64;
constexpr std::size_t kHard = 1000;

// A masked client frame, as a browser sends it.
std::string client_frame(std::uint8_t opcode, std::string_view payload, bool fin = true,
                         std::uint8_t extra_bits = 0) {
  std::string frame;
  frame += static_cast<char>((fin ? 0x80 : 0) | extra_bits | opcode);
  if (payload.size() < 126) {
    frame += static_cast<char>(0x80 | payload.size());
  } else {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(payload.size() >> 8);
    frame += static_cast<char>(payload.size() & 0xFF);
  }
  const char key[4] = {0x12, 0x34, 0x56, 0x78};
  frame.append(key, 4);
  for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ key[i & 3]);
  return frame;
}

// Records what the reader reports.
struct Recorder final : FrameHandler {
  bool on_message(const WsMessage& message) override {
    events.push_back(std::string(message.is_text ? "text:" : "binary:") +
                     (message.oversized ? "(oversized)" : std::string(message.payload)));
    return go_on;
  }
  bool on_control(Opcode opcode, std::string_view payload) override {
    events.push_back("control" + std::to_string(static_cast<int>(opcode)) + ":" + std::string(payload));
    return true;
  }
  void on_violation(std::uint16_t code, std::string_view reason) override {
    events.push_back("violation " + std::to_string(code) + ": " + std::string(reason));
  }
  std::vector<std::string> events;
  bool go_on = true;
};

// Feeds `bytes` to a reader in pieces of `chunk` bytes, as a socket may deliver them.
std::vector<std::string> read_all(const std::string& bytes, std::size_t chunk = 1 << 20) {
  FrameReader reader(kMax, kHard);
  Recorder recorder;
  std::string pending;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    pending += bytes.substr(at, chunk);
    const auto used = reader.consume(std::span<char>(pending.data(), pending.size()), recorder);
    pending.erase(0, used);
    const bool failed = !recorder.events.empty() && recorder.events.back().starts_with("violation");
    if (!failed) {
      EXPECT_LE(pending.size(), reader.max_buffered_frame());
    }
  }
  return recorder.events;
}

TEST(FrameReader, ReadsMessagesWhicheverWayTheBytesArrive) {
  const std::string stream = client_frame(0x1, "{\"t\":\"hello\"}") + client_frame(0x2, "bin") +
                             client_frame(0x1, "frag", false) + client_frame(0x9, "ping!") +
                             client_frame(0x0, "mented", false) + client_frame(0x0, "!", true) +
                             client_frame(0x1, std::string(200, 'x').substr(0, kMax));
  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{4096}})
    EXPECT_THAT(read_all(stream, chunk), ElementsAre("text:{\"t\":\"hello\"}", "binary:bin", "control9:ping!",
                                                     "text:fragmented!", "text:" + std::string(kMax, 'x')))
        << "chunk " << chunk;
}

TEST(FrameReader, DiscardsOversizedMessagesAndReadsOnAfterThem) {
  const std::string big(kMax + 1, 'b');
  const std::string stream = client_frame(0x1, big) + client_frame(0x1, "after") +
                             client_frame(0x1, std::string(40, 'f'), false) +
                             client_frame(0x0, std::string(40, 'g'), true) + client_frame(0x1, "end");
  for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{4096}})
    EXPECT_THAT(read_all(stream, chunk),
                ElementsAre("text:(oversized)", "text:after", "text:(oversized)", "text:end"))
        << "chunk " << chunk;
}

TEST(FrameReader, StopsAtTheFirstViolation) {
  struct Case {
    std::string bytes;
    const char* expected;
  };
  std::string unmasked = client_frame(0x1, "hi");
  unmasked[1] = static_cast<char>(unmasked[1] & 0x7F);
  const Case cases[] = {
      {unmasked, "violation 1002: unmasked frame"},
      {client_frame(0x1, "hi", true, 0x40), "violation 1002: reserved bits set"},
      {client_frame(0x3, "hi"), "violation 1002: unknown opcode"},
      {client_frame(0xB, ""), "violation 1002: unknown opcode"},
      {client_frame(0x0, "hi"), "violation 1002: continuation without start"},
      {client_frame(0x1, "a", false) + client_frame(0x1, "b"), "violation 1002: expected a continuation"},
      {client_frame(0x9, "p", false), "violation 1002: bad control frame"},
      {client_frame(0x9, std::string(126, 'p')), "violation 1002: bad control frame"},
      {client_frame(0x1, "\xC0\xAF"), "violation 1007: invalid UTF-8"},
      {client_frame(0x1, "\xED\xA0\x80"), "violation 1007: invalid UTF-8"},
      {client_frame(0x1, std::string(kHard + 1, 'h')), "violation 1009: message too big"},
  };
  for (const auto& c : cases) {
    const auto events = read_all(c.bytes + client_frame(0x1, "never read"));
    EXPECT_THAT(events, ElementsAre(c.expected)) << c.expected;
  }
}

TEST(FrameReader, PausesWhenTheHandlerSaysSoAndResumesWhereItStopped) {
  FrameReader reader(kMax, kHard);
  Recorder recorder;
  recorder.go_on = false;
  std::string bytes = client_frame(0x1, "one") + client_frame(0x1, "two");
  auto used = reader.consume(std::span<char>(bytes.data(), bytes.size()), recorder);
  EXPECT_THAT(recorder.events, ElementsAre("text:one"));
  bytes.erase(0, used);
  used = reader.consume(std::span<char>(bytes.data(), bytes.size()), recorder);
  EXPECT_THAT(recorder.events, ElementsAre("text:one", "text:two"));
  EXPECT_EQ(used, bytes.size());
}

TEST(FrameWriter, FramesServerMessagesUnmaskedAndFinal) {
  EXPECT_EQ(server_frame_header(Opcode::Text, 5).view(), std::string_view("\x81\x05", 2));
  EXPECT_EQ(server_frame_header(Opcode::Text, 300).view(), std::string_view("\x81\x7E\x01\x2C", 4));
  EXPECT_EQ(server_frame_header(Opcode::Ping, 0).view(), std::string_view("\x89\x00", 2));
  EXPECT_EQ(server_frame_header(Opcode::Binary, 70000).view(),
            std::string_view("\x82\x7F\x00\x00\x00\x00\x00\x01\x11\x70", 10));
  EXPECT_EQ(close_payload(1008, "id in use"), std::string("\x03\xF0id in use"));
  EXPECT_EQ(close_payload(1000, std::string(200, 'r')).size(), 125u);
}

TEST(CloseAnswer, EchoesOnlyCodesAPeerMaySendAndChecksTheReason) {
  const auto close_of = [](std::uint16_t code, std::string reason = {}) {
    return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)} + reason;
  };
  const struct {
    std::string payload;
    std::uint16_t answer;
  } cases[] = {
      {"", 1000},
      {close_of(1000, "bye"), 1000},
      {close_of(1001), 1001},
      {close_of(1011), 1011},
      {close_of(3000), 3000},
      {close_of(4999), 4999},
      {"\x03", 1002},  // one byte: no whole code
      {close_of(999), 1002},
      {close_of(1004), 1002},
      {close_of(1005), 1002},
      {close_of(1006), 1002},
      {close_of(1015), 1002},
      {close_of(1016), 1002},
      {close_of(2999), 1002},
      {close_of(5000), 1002},
      {close_of(1000, "\xC3\x28"), 1007},
  };
  for (const auto& c : cases)
    EXPECT_EQ(answer_to_close(c.payload).code, c.answer) << testing::PrintToString(c.payload);
}

TEST(Handshake, AcceptsOnlyAVersion13Upgrade) {
  // The example of RFC 6455 section 1.3.
  EXPECT_EQ(accept_key_for("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  const UpgradeRequest good{"GET", "websocket", "keep-alive, Upgrade", "13", "dGhlIHNhbXBsZSBub25jZQ=="};
  EXPECT_EQ(accept_upgrade(good), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  auto variant = [&](auto change) {
    UpgradeRequest request = good;
    change(request);
    return accept_upgrade(request);
  };
  EXPECT_TRUE(variant([](auto& r) { r.upgrade = "WebSocket"; }).has_value());
  EXPECT_FALSE(variant([](auto& r) { r.method = "POST"; }).has_value());
  EXPECT_FALSE(variant([](auto& r) { r.upgrade = "h2c"; }).has_value());
  EXPECT_FALSE(variant([](auto& r) { r.connection = "keep-alive"; }).has_value());
  EXPECT_FALSE(variant([](auto& r) { r.version = "8"; }).has_value());
  EXPECT_FALSE(variant([](auto& r) { r.key = ""; }).has_value());
  EXPECT_FALSE(variant([](auto& r) { r.key = "not base64 at all!!!!!=="; }).has_value());
}

}  // namespace
}  // namespace quon::relay
