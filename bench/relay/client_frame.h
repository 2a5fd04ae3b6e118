#pragma once
// What the relay benchmarks' load clients send: masked WebSocket frames.
#include <cstddef>
#include <cstdint>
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

}  // namespace quon::bench
