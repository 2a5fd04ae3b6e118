#include "core/utf8.h"

namespace quon::utf8 {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_white_space_at(std::string_view text, std::size_t at, std::size_t& length) {
  Sequence seq = scan(text.substr(at));
  length = seq.length;
  return seq.valid && is_white_space(seq.code_point);
}

}  // namespace

Sequence scan(std::string_view bytes) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {true, 1, lead};

  std::size_t continuation = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  char32_t code_point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation = 2;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation = 3;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {false, 1, 0};
  }

  std::size_t length = 1;
  for (std::size_t k = 0; k < continuation; ++k, ++length) {
    if (length >= bytes.size()) return {false, length, 0};
    const unsigned char next = byte(length);
    const unsigned char lo = k == 0 ? low : 0x80, hi = k == 0 ? high : 0xBF;
    if (next < lo || next > hi) return {false, length, 0};
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return {true, length, code_point};
}

bool is_valid(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    Sequence seq = scan(bytes.substr(i));
    if (!seq.valid) return false;
    i += seq.length;
  }
  return true;
}

std::string lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t run_start = 0;  // valid bytes are copied a run at a time
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    Sequence seq = scan(bytes.substr(i));
    if (!seq.valid) {
      text.append(bytes.substr(run_start, i - run_start)).append(kReplacement);
      run_start = i + seq.length;
    }
    i += seq.length;
  }
  return text.append(bytes.substr(run_start));
}

std::string lossy_prefix(std::string_view bytes, std::size_t max_scalars) {
  std::string text;
  for (std::size_t i = 0, scalars = 0; i < bytes.size() && scalars < max_scalars; ++scalars) {
    Sequence seq = scan(bytes.substr(i));
    if (seq.valid)
      text.append(bytes.substr(i, seq.length));
    else
      text.append(kReplacement);
    i += seq.length;
  }
  return text;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0, length = 0;
  while (begin < text.size() && is_white_space_at(text, begin, length)) begin += length;
  // Scan forwards remembering where the last non-space sequence ends, since
  // UTF-8 cannot be decoded backwards without re-synchronising.
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size(); i += length) {
    if (!is_white_space_at(text, i, length)) end = i + length;
  }
  return text.substr(begin, end - begin);
}

}  // namespace quon::utf8
