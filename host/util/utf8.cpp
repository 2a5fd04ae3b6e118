#include "util/utf8.h"

namespace quon {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

struct LeadByte {
  std::size_t length;  // 0: never starts a sequence
  unsigned char second_min = 0x80;
  unsigned char second_max = 0xBF;
};

// The second-byte bounds exclude overlong forms, surrogates and values past U+10FFFF.
LeadByte classify(unsigned char byte) {
  if (byte < 0x80) return {1};
  if (byte >= 0xC2 && byte <= 0xDF) return {2};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {3};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  if (byte >= 0xF1 && byte <= 0xF3) return {4};
  return {0};
}

}  // namespace

std::string lossy_utf8_prefix(std::string_view bytes, std::size_t max_scalars) {
  std::string out;
  std::size_t scalars = 0;
  std::size_t at = 0;
  while (at < bytes.size() && scalars < max_scalars) {
    LeadByte lead = classify(static_cast<unsigned char>(bytes[at]));
    std::size_t taken = 1;
    while (taken < lead.length && at + taken < bytes.size()) {
      auto next = static_cast<unsigned char>(bytes[at + taken]);
      unsigned char min = taken == 1 ? lead.second_min : 0x80;
      unsigned char max = taken == 1 ? lead.second_max : 0xBF;
      if (next < min || next > max) break;
      ++taken;
    }
    if (taken == lead.length)
      out.append(bytes.substr(at, taken));
    else
      out.append(kReplacement);
    at += taken;
    ++scalars;
  }
  return out;
}

}  // namespace quon
