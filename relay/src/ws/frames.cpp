#include "ws/frames.hpp"

#include <algorithm>

#include "protocol/text.hpp"

namespace quon::relay {
namespace {

constexpr std::size_t kMaxControlPayload = 125;

bool isControl(std::uint8_t opcode) { return (opcode & 0x8) != 0; }

std::uint64_t readBigEndian(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

void unmask(std::span<char> payload, const unsigned char* key) {
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] ^= static_cast<char>(key[i & 3]);
}

}  // namespace

FrameReader::FrameReader(std::size_t maxMessage, std::size_t hardLimit)
    : maxMessage_(maxMessage), hardLimit_(hardLimit) {}

std::size_t FrameReader::consume(std::span<char> input, FrameHandler& handler) {
  std::size_t used = 0;
  bool goOn = true;
  while (goOn && !failed_ && used < input.size()) {
    const std::size_t n = skipRemaining_ > 0 ? skipDiscarded(input.subspan(used), handler, goOn)
                                             : step(input.subspan(used), handler, goOn);
    if (n == 0) break;
    used += n;
  }
  return used;
}

std::size_t FrameReader::skipDiscarded(std::span<char> input, FrameHandler& handler, bool& goOn) {
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(skipRemaining_, input.size()));
  skipRemaining_ -= n;
  if (skipRemaining_ == 0 && skipEndsMessage_) goOn = finishMessage({}, handler);
  return n;
}

std::size_t FrameReader::step(std::span<char> input, FrameHandler& handler, bool& goOn) {
  if (input.size() < 2) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  const bool fin = (bytes[0] & 0x80) != 0;
  const std::uint8_t opcode = bytes[0] & 0x0F;
  if ((bytes[0] & 0x70) != 0) return violate(handler, kCloseProtocolError, "reserved bits set");
  if ((bytes[1] & 0x80) == 0) return violate(handler, kCloseProtocolError, "unmasked frame");

  const std::uint8_t shortLength = bytes[1] & 0x7F;
  const int extended = shortLength == 126 ? 2 : shortLength == 127 ? 8 : 0;
  const std::size_t header = 2 + extended + 4;
  if (input.size() < header) return 0;
  const std::uint64_t length = extended ? readBigEndian(bytes + 2, extended) : shortLength;
  const unsigned char* key = bytes + 2 + extended;

  if (isControl(opcode)) {
    if (opcode != 0x8 && opcode != 0x9 && opcode != 0xA)
      return violate(handler, kCloseProtocolError, "unknown opcode");
    if (!fin || length > kMaxControlPayload)
      return violate(handler, kCloseProtocolError, "bad control frame");
    if (input.size() < header + length) return 0;
    auto payload = input.subspan(header, length);
    unmask(payload, key);
    goOn = handler.onControl(static_cast<Opcode>(opcode), std::string_view(payload.data(), payload.size()));
    return header + length;
  }

  const bool startsMessage = opcode == 0x1 || opcode == 0x2;
  if (!startsMessage && opcode != 0x0) return violate(handler, kCloseProtocolError, "unknown opcode");
  if (!startsMessage && !inMessage_)
    return violate(handler, kCloseProtocolError, "continuation without start");
  if (startsMessage && inMessage_) return violate(handler, kCloseProtocolError, "expected a continuation");

  // Nothing changes until the frame is taken: an incomplete one is parsed again later.
  const std::uint64_t sizeBefore = startsMessage ? 0 : messageSize_;
  if (length > hardLimit_ || sizeBefore + length > hardLimit_)
    return violate(handler, kCloseTooBig, "message too big");
  const bool oversized = (!startsMessage && messageOversized_) || sizeBefore + length > maxMessage_;
  if (!oversized && input.size() < header + length) return 0;

  if (startsMessage) {
    inMessage_ = true;
    messageIsText_ = opcode == 0x1;
    fragments_.clear();
  }
  messageSize_ = sizeBefore + length;
  if (oversized) {
    fragments_.clear();
    fragments_.shrink_to_fit();
    messageOversized_ = true;
    skipRemaining_ = length;
    skipEndsMessage_ = fin;
    if (length == 0 && fin) goOn = finishMessage({}, handler);
    return header;
  }
  messageOversized_ = false;

  auto payload = input.subspan(header, length);
  unmask(payload, key);
  const std::string_view data(payload.data(), payload.size());
  if (!fin) {
    fragments_.append(data);
  } else if (fragments_.empty()) {
    goOn = finishMessage(data, handler);
  } else {
    fragments_.append(data);
    goOn = finishMessage(fragments_, handler);
    fragments_.clear();
  }
  return header + length;
}

bool FrameReader::finishMessage(std::string_view payload, FrameHandler& handler) {
  inMessage_ = false;
  if (!messageOversized_ && messageIsText_ && !isValidUtf8(payload)) {
    violate(handler, kCloseInvalidData, "invalid UTF-8");
    return false;
  }
  return handler.onMessage({payload, messageIsText_, messageOversized_});
}

// Answers false (and so 0 bytes to step()), as nothing more is read after a violation.
bool FrameReader::violate(FrameHandler& handler, std::uint16_t code, std::string_view reason) {
  failed_ = true;
  handler.onViolation(code, reason);
  return false;
}

FrameHeader serverFrameHeader(Opcode opcode, std::size_t payloadSize) {
  FrameHeader header;
  header.bytes[0] = static_cast<char>(0x80 | static_cast<std::uint8_t>(opcode));
  if (payloadSize < 126) {
    header.bytes[1] = static_cast<char>(payloadSize);
    header.size = 2;
  } else if (payloadSize <= 0xFFFF) {
    header.bytes[1] = 126;
    header.bytes[2] = static_cast<char>(payloadSize >> 8);
    header.bytes[3] = static_cast<char>(payloadSize & 0xFF);
    header.size = 4;
  } else {
    header.bytes[1] = 127;
    for (int i = 0; i < 8; ++i)
      header.bytes[2 + i] = static_cast<char>((std::uint64_t{payloadSize} >> (56 - 8 * i)) & 0xFF);
    header.size = 10;
  }
  return header;
}

std::string closePayload(std::uint16_t code, std::string_view reason) {
  std::string payload;
  payload += static_cast<char>(code >> 8);
  payload += static_cast<char>(code & 0xFF);
  // Whole characters only, within the control frame's 125 bytes.
  std::string text = cutToCharacters(reason, kMaxControlPayload - 2);
  while (text.size() > kMaxControlPayload - 2) text = cutToCharacters(text, characterCount(text) - 1);
  return payload + text;
}

}  // namespace quon::relay
