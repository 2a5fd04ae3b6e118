#pragma once
// Character counting on UTF-8 text. Lengths in this service are in characters (code points),
// the way people and the page count them, not in bytes.
#include <cstddef>
#include <string>
#include <string_view>

namespace quon::relay {

// Number of code points in well-formed UTF-8 text.
std::size_t character_count(std::string_view utf8);

// The first `max_characters` code points of `utf8`, never splitting one.
std::string cut_to_characters(std::string_view utf8, std::size_t max_characters);

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `text` without leading and trailing white space (ASCII and the common Unicode spaces).
std::string_view trim_whitespace(std::string_view text);

}  // namespace quon::relay
