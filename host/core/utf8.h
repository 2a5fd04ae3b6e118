#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quon::utf8 {

// One UTF-8 sequence at the start of a byte run: when valid, its code point
// and length; when not, the length of the maximal ill-formed subpart, so a
// decoder replaces exactly that many bytes with U+FFFD.
struct Sequence {
  bool valid;
  std::size_t length;  // always at least 1 for a non-empty run
  char32_t code_point;
};

Sequence scan(std::string_view bytes);

bool is_valid(std::string_view bytes);

// Decodes bytes as UTF-8, replacing every ill-formed subpart by U+FFFD.
std::string lossy(std::string_view bytes);

// The same, keeping at most the first `max_scalars` Unicode scalar values.
std::string lossy_prefix(std::string_view bytes, std::size_t max_scalars);

// Unicode White_Space; undecodable bytes are not white space.
bool is_white_space(char32_t code_point);
std::string_view trim(std::string_view text);

}  // namespace quon::utf8
