#include "ws/frames.h"

#include <algorithm>

#include "protocol/text.h"

namespace quon::relay {
namespace {

constexpr std::size_t kMaxControlPayload = 125;

bool is_control(std::uint8_t opcode) { return (opcode & 0x8) != 0; }

std::uint64_t read_big_endian(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

void unmask(std::span<char> payload, const unsigned char* key) {
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] ^= static_cast<char>(key[i & 3]);
}

}  // namespace

FrameReader::FrameReader(std::size_t max_message, std::size_t hard_limit)
    : max_message_(max_message), hard_limit_(hard_limit) {}

std::size_t FrameReader::consume(std::span<char> input, FrameHandler& handler) {
  std::size_t used = 0;
  bool go_on = true;
  while (go_on && !failed_ && used < input.size()) {
    const std::size_t n = skip_remaining_ > 0 ? skip_discarded(input.subspan(used), handler, go_on)
                                              : step(input.subspan(used), handler, go_on);
    if (n == 0) break;
    used += n;
  }
  return used;
}

std::size_t FrameReader::skip_discarded(std::span<char> input, FrameHandler& handler, bool& go_on) {
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(skip_remaining_, input.size()));
  skip_remaining_ -= n;
  if (skip_remaining_ == 0 && skip_ends_message_) go_on = finish_message({}, handler);
  return n;
}

std::size_t FrameReader::step(std::span<char> input, FrameHandler& handler, bool& go_on) {
  if (input.size() < 2) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  const bool fin = (bytes[0] & 0x80) != 0;
  const std::uint8_t opcode = bytes[0] & 0x0F;
  if ((bytes[0] & 0x70) != 0) return violate(handler, kCloseProtocolError, "reserved bits set");
  if ((bytes[1] & 0x80) == 0) return violate(handler, kCloseProtocolError, "unmasked frame");

  const std::uint8_t short_length = bytes[1] & 0x7F;
  const int extended = short_length == 126 ? 2 : short_length == 127 ? 8 : 0;
  const std::size_t header = 2 + extended + 4;
  if (input.size() < header) return 0;
  const std::uint64_t length = extended ? read_big_endian(bytes + 2, extended) : short_length;
  const unsigned char* key = bytes + 2 + extended;

  if (is_control(opcode)) {
    if (opcode != 0x8 && opcode != 0x9 && opcode != 0xA)
      return violate(handler, kCloseProtocolError, "unknown opcode");
    if (!fin || length > kMaxControlPayload)
      return violate(handler, kCloseProtocolError, "bad control frame");
    if (input.size() < header + length) return 0;
    auto payload = input.subspan(header, length);
    unmask(payload, key);
    go_on = handler.on_control(static_cast<Opcode>(opcode), std::string_view(payload.data(), payload.size()));
    return header + length;
  }

  const bool starts_message = opcode == 0x1 || opcode == 0x2;
  if (!starts_message && opcode != 0x0) return violate(handler, kCloseProtocolError, "unknown opcode");
  if (!starts_message && !in_message_)
    return violate(handler, kCloseProtocolError, "continuation without start");
  if (starts_message && in_message_) return violate(handler, kCloseProtocolError, "expected a continuation");

  // Nothing changes until the frame is taken: an incomplete one is parsed again later.
  const std::uint64_t size_before = starts_message ? 0 : message_size_;
  if (length > hard_limit_ || size_before + length > hard_limit_)
    return violate(handler, kCloseTooBig, "message too big");
  const bool oversized = (!starts_message && message_oversized_) || size_before + length > max_message_;
  if (!oversized && input.size() < header + length) return 0;

  if (starts_message) {
    in_message_ = true;
    message_is_text_ = opcode == 0x1;
    fragments_.clear();
  }
  message_size_ = size_before + length;
  if (oversized) {
    fragments_.clear();
    fragments_.shrink_to_fit();
    message_oversized_ = true;
    skip_remaining_ = length;
    skip_ends_message_ = fin;
    if (length == 0 && fin) go_on = finish_message({}, handler);
    return header;
  }
  message_oversized_ = false;

  auto payload = input.subspan(header, length);
  unmask(payload, key);
  const std::string_view data(payload.data(), payload.size());
  if (!fin) {
    fragments_.append(data);
  } else if (fragments_.empty()) {
    go_on = finish_message(data, handler);
  } else {
    fragments_.append(data);
    go_on = finish_message(fragments_, handler);
    fragments_.clear();
  }
  return header + length;
}

bool FrameReader::finish_message(std::string_view payload, FrameHandler& handler) {
  in_message_ = false;
  if (!message_oversized_ && message_is_text_ && !is_valid_utf8(payload)) {
    violate(handler, kCloseInvalidData, "invalid UTF-8");
    return false;
  }
  return handler.on_message({payload, message_is_text_, message_oversized_});
}

// Answers false (and so 0 bytes to step()), as nothing more is read after a violation.
bool FrameReader::violate(FrameHandler& handler, std::uint16_t code, std::string_view reason) {
  failed_ = true;
  handler.on_violation(code, reason);
  return false;
}

FrameHeader server_frame_header(Opcode opcode, std::size_t payload_size) {
  FrameHeader header;
  header.bytes[0] = static_cast<char>(0x80 | static_cast<std::uint8_t>(opcode));
  if (payload_size < 126) {
    header.bytes[1] = static_cast<char>(payload_size);
    header.size = 2;
  } else if (payload_size <= 0xFFFF) {
    header.bytes[1] = 126;
    header.bytes[2] = static_cast<char>(payload_size >> 8);
    header.bytes[3] = static_cast<char>(payload_size & 0xFF);
    header.size = 4;
  } else {
    header.bytes[1] = 127;
    for (int i = 0; i < 8; ++i)
      header.bytes[2 + i] = static_cast<char>((std::uint64_t{payload_size} >> (56 - 8 * i)) & 0xFF);
    header.size = 10;
  }
  return header;
}

namespace {

// Codes a peer may send: the assigned ones below 3000 that are not reserved for local use,
// and the registered and private ranges.
bool is_sendable_close_code(std::uint16_t code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

}  // namespace

CloseAnswer answer_to_close(std::string_view payload) {
  if (payload.empty()) return {kCloseNormal, {}};
  if (payload.size() == 1) return {kCloseProtocolError, "bad close frame"};
  const auto code =
      static_cast<std::uint16_t>(read_big_endian(reinterpret_cast<const unsigned char*>(payload.data()), 2));
  if (!is_sendable_close_code(code)) return {kCloseProtocolError, "bad close code"};
  if (!is_valid_utf8(payload.substr(2))) return {kCloseInvalidData, "invalid UTF-8"};
  return {code, {}};
}

std::string close_payload(std::uint16_t code, std::string_view reason) {
  std::string payload;
  payload += static_cast<char>(code >> 8);
  payload += static_cast<char>(code & 0xFF);
  // Whole characters only, within the control frame's 125 bytes.
  std::string text = cut_to_characters(reason, kMaxControlPayload - 2);
  while (text.size() > kMaxControlPayload - 2) text = cut_to_characters(text, character_count(text) - 1);
  return payload + text;
}

}  // namespace quon::relay
