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
  Continuation = 0x0,
  Text = 0x1,
  Binary = 0x2,
  Close = 0x8,
  Ping = 0x9,
  Pong = 0xA,
};

inline constexpr std::uint16_t kCloseNormal = 1000;
inline constexpr std::uint16_t kCloseGoingAway = 1001;
inline constexpr std::uint16_t kCloseProtocolError = 1002;
inline constexpr std::uint16_t kCloseInvalidData = 1007;
inline constexpr std::uint16_t kCloseTooBig = 1009;
inline constexpr std::uint16_t kCloseTryAgainLater = 1013;

// A complete message. An oversized one was discarded while reading: its payload is empty.
struct WsMessage {
  std::string_view payload;
  bool is_text = true;
  bool oversized = false;
};

class FrameHandler {
 public:
  // Each answers whether the reader should go on with the next frame now.
  virtual bool on_message(const WsMessage& message) = 0;
  virtual bool on_control(Opcode opcode, std::string_view payload) = 0;
  // The client broke the protocol; nothing more is read from it.
  virtual void on_violation(std::uint16_t close_code, std::string_view reason) = 0;

 protected:
  ~FrameHandler() = default;
};

class FrameReader {
 public:
  // Messages above `max_message` bytes are discarded as they stream in; above `hard_limit` the
  // client is in violation.
  FrameReader(std::size_t max_message, std::size_t hard_limit);

  // Reads whole frames from the front of `input`, unmasking them in place, and reports them.
  // Answers how many bytes it used; the rest is the start of a frame, to be offered again with
  // the bytes that follow. The rest never exceeds max_buffered_frame() bytes.
  std::size_t consume(std::span<char> input, FrameHandler& handler);

  // The largest incomplete frame consume() may leave behind.
  std::size_t max_buffered_frame() const { return kMaxHeader + max_message_; }

  static constexpr std::size_t kMaxHeader = 14;

 private:
  // One step at `input`; answers the bytes used, or 0 when more input is needed.
  std::size_t step(std::span<char> input, FrameHandler& handler, bool& go_on);
  std::size_t skip_discarded(std::span<char> input, FrameHandler& handler, bool& go_on);
  bool violate(FrameHandler& handler, std::uint16_t code, std::string_view reason);
  bool finish_message(std::string_view payload, FrameHandler& handler);

  std::size_t max_message_;
  std::size_t hard_limit_;
  bool failed_ = false;
  // The message being read, when it spans several frames or is discarded.
  bool in_message_ = false;
  bool message_is_text_ = true;
  bool message_oversized_ = false;
  std::uint64_t message_size_ = 0;
  std::string fragments_;
  // Payload bytes of a discarded frame still to skip, and whether that frame ends the message.
  std::uint64_t skip_remaining_ = 0;
  bool skip_ends_message_ = false;
};

// The header of an unmasked final server frame carrying `payload_size` bytes.
struct FrameHeader {
  std::array<char, 10> bytes{};
  std::size_t size = 0;
  std::string_view view() const { return {bytes.data(), size}; }
};
FrameHeader server_frame_header(Opcode opcode, std::size_t payload_size);

// How the relay answers a client's close frame: with the client's code when a peer may send
// it, 1002 for a missing or reserved code or a 1-byte payload, 1007 for a reason that is not
// UTF-8. An empty payload is answered with 1000.
struct CloseAnswer {
  std::uint16_t code;
  std::string_view reason;
};
CloseAnswer answer_to_close(std::string_view payload);

// The payload of a close frame: the code, then the reason cut to fit a control frame.
std::string close_payload(std::uint16_t code, std::string_view reason);

}  // namespace quon::relay
