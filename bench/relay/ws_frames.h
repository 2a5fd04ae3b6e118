#pragma once
// WebSocket framing for the relay benchmarks' load clients: the masked frames they send and
// the unmasked frames the relay sends back. No sockets here.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quon::bench {

// Appends one masked client frame (a text frame unless `first_byte` says otherwise; payload under 64 KiB).
inline void append_masked_frame(std::string& out, std::uint32_t mask, std::string_view payload,
                                unsigned char first_byte = 0x81) {
  unsigned char header[4];
  std::size_t h = 0;
  header[h++] = first_byte;
  if (payload.size() < 126) {
    header[h++] = static_cast<unsigned char>(0x80 | payload.size());
  } else {
    header[h++] = 0x80 | 126;
    header[h++] = static_cast<unsigned char>(payload.size() >> 8);
    header[h++] = static_cast<unsigned char>(payload.size() & 0xff);
  }
  const unsigned char key[4] = {static_cast<unsigned char>(mask >> 24),
                                static_cast<unsigned char>(mask >> 16), static_cast<unsigned char>(mask >> 8),
                                static_cast<unsigned char>(mask)};
  out.append(reinterpret_cast<const char*>(header), h);
  out.append(reinterpret_cast<const char*>(key), 4);
  const std::size_t start = out.size();
  out.append(payload);
  for (std::size_t k = 0; k < payload.size(); ++k) out[start + k] ^= char(key[k & 3]);
}

struct ServerFrame {
  int opcode;
  std::string_view payload;  // points into the bytes it was read from
};

// The frame that starts at `at` in `bytes`, moving `at` past it; nothing while the frame is
// still incomplete (the rest arrives with a later read). The relay neither masks nor fragments.
inline std::optional<ServerFrame> next_server_frame(std::string_view bytes, std::size_t& at) {
  const std::size_t available = bytes.size() - at;
  if (available < 2) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  std::uint64_t length = p[1] & 0x7f;
  std::size_t header = 2;
  if (length == 126) {
    header = 4;
    if (available < header) return std::nullopt;
    length = (std::uint64_t{p[2]} << 8) | p[3];
  } else if (length == 127) {
    header = 10;
    if (available < header) return std::nullopt;
    length = 0;
    for (std::size_t k = 2; k < header; ++k) length = (length << 8) | p[k];
  }
  // Compared without adding to the length, which a bogus 64-bit length would overflow.
  if (available - header < length) return std::nullopt;
  const ServerFrame frame{p[0] & 0x0f, bytes.substr(at + header, std::size_t(length))};
  at += header + std::size_t(length);
  return frame;
}

}  // namespace quon::bench
