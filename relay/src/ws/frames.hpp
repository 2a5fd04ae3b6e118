#pragma once
// WebSocket framing (RFC 6455 section 5) as the server sees it: masked client frames in,
// unmasked final frames out. Pure byte handling, no sockets.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quon::relay {

enum class Opcode : std::uint8_t {
  continuation = 0x0,
  text = 0x1,
  binary = 0x2,
  close = 0x8,
  ping = 0x9,
  pong = 0xA,
};

inline constexpr std::uint16_t kCloseNormal = 1000;
inline constexpr std::uint16_t kCloseGoingAway = 1001;
inline constexpr std::uint16_t kCloseProtocolError = 1002;
inline constexpr std::uint16_t kCloseInvalidData = 1007;
inline constexpr std::uint16_t kCloseTooBig = 1009;

// A complete message. An oversized one was discarded while reading: its payload is empty.
struct WsMessage {
  std::string_view payload;
  bool isText = true;
  bool oversized = false;
};

class FrameHandler {
 public:
  // Each answers whether the reader should go on with the next frame now.
  virtual bool onMessage(const WsMessage& message) = 0;
  virtual bool onControl(Opcode opcode, std::string_view payload) = 0;
  // The client broke the protocol; nothing more is read from it.
  virtual void onViolation(std::uint16_t closeCode, std::string_view reason) = 0;

 protected:
  ~FrameHandler() = default;
};

class FrameReader {
 public:
  // Messages above `maxMessage` bytes are discarded as they stream in; above `hardLimit` the
  // client is in violation.
  FrameReader(std::size_t maxMessage, std::size_t hardLimit);

  // Reads whole frames from the front of `input`, unmasking them in place, and reports them.
  // Answers how many bytes it used; the rest is the start of a frame, to be offered again with
  // the bytes that follow. The rest never exceeds maxBufferedFrame() bytes.
  std::size_t consume(std::span<char> input, FrameHandler& handler);

  // The largest incomplete frame consume() may leave behind.
  std::size_t maxBufferedFrame() const { return kMaxHeader + maxMessage_; }

  static constexpr std::size_t kMaxHeader = 14;

 private:
  // One step at `input`; answers the bytes used, or 0 when more input is needed.
  std::size_t step(std::span<char> input, FrameHandler& handler, bool& goOn);
  std::size_t skipDiscarded(std::span<char> input, FrameHandler& handler, bool& goOn);
  bool violate(FrameHandler& handler, std::uint16_t code, std::string_view reason);
  bool finishMessage(std::string_view payload, FrameHandler& handler);

  std::size_t maxMessage_;
  std::size_t hardLimit_;
  bool failed_ = false;
  // The message being read, when it spans several frames or is discarded.
  bool inMessage_ = false;
  bool messageIsText_ = true;
  bool messageOversized_ = false;
  std::uint64_t messageSize_ = 0;
  std::string fragments_;
  // Payload bytes of a discarded frame still to skip, and whether that frame ends the message.
  std::uint64_t skipRemaining_ = 0;
  bool skipEndsMessage_ = false;
};

// The header of an unmasked final server frame carrying `payloadSize` bytes.
struct FrameHeader {
  std::array<char, 10> bytes{};
  std::size_t size = 0;
  std::string_view view() const { return {bytes.data(), size}; }
};
FrameHeader serverFrameHeader(Opcode opcode, std::size_t payloadSize);

// The payload of a close frame: the code, then the reason cut to fit a control frame.
std::string closePayload(std::uint16_t code, std::string_view reason);

}  // namespace quon::relay
