#include "protocol/text.h"

#include <array>

namespace quon::relay {
namespace {

bool is_continuation_byte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length in bytes of the white-space character at the start of `text`, or 0. The set is what
// JavaScript's trim() removes, so the service and the page agree on what counts as empty.
std::size_t leading_space_length(std::string_view text) {
  static constexpr std::array<std::string_view, 8> kUnicodeSpaces = {
      "\xC2\xA0",      // U+00A0 no-break space
      "\xE1\x9A\x80",  // U+1680 ogham space mark
      "\xE2\x80\xA8",  // U+2028 line separator
      "\xE2\x80\xA9",  // U+2029 paragraph separator
      "\xE2\x80\xAF",  // U+202F narrow no-break space
      "\xE2\x81\x9F",  // U+205F medium mathematical space
      "\xE3\x80\x80",  // U+3000 ideographic space
      "\xEF\xBB\xBF",  // U+FEFF byte order mark
  };
  if (text.empty()) return 0;
  const auto first = static_cast<unsigned char>(text[0]);
  if (first == ' ' || (first >= '\t' && first <= '\r')) return 1;
  // U+2000..U+200A, the typographic spaces: E2 80 80..8A
  if (text.size() >= 3 && text.starts_with("\xE2\x80") && static_cast<unsigned char>(text[2]) <= 0x8A)
    return 3;
  for (auto space : kUnicodeSpaces)
    if (text.starts_with(space)) return space.size();
  return 0;
}

// Length in bytes of the white-space character at the end of `text`, or 0.
std::size_t trailing_space_length(std::string_view text) {
  std::size_t start = text.size();
  while (start > 0 && is_continuation_byte(static_cast<unsigned char>(text[start - 1]))) --start;
  if (start == 0) return 0;
  --start;
  const auto last = text.substr(start);
  return leading_space_length(last) == last.size() ? last.size() : 0;
}

}  // namespace

std::size_t character_count(std::string_view utf8) {
  std::size_t count = 0;
  for (char c : utf8)
    if (!is_continuation_byte(static_cast<unsigned char>(c))) ++count;
  return count;
}

std::string cut_to_characters(std::string_view utf8, std::size_t max_characters) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (is_continuation_byte(static_cast<unsigned char>(utf8[i]))) continue;
    if (seen == max_characters) return std::string(utf8.substr(0, i));
    ++seen;
  }
  return std::string(utf8);
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    const unsigned char lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    int more = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
      if (lead == 0xE0) low = 0xA0;   // overlong
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3;
      if (lead == 0xF0) low = 0x90;   // overlong
      if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
      return false;
    }
    if (end - p <= more || p[1] < low || p[1] > high) return false;
    for (int i = 2; i <= more; ++i)
      if (!is_continuation_byte(p[i])) return false;
    p += more + 1;
  }
  return true;
}

std::string_view trim_whitespace(std::string_view text) {
  while (auto n = leading_space_length(text)) text.remove_prefix(n);
  while (auto n = trailing_space_length(text)) text.remove_suffix(n);
  return text;
}

}  // namespace quon::relay
