#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quon {

// Decodes `bytes` as UTF-8, replacing each invalid sequence (its maximal
// subpart) with U+FFFD, and keeps at most the first `max_scalars` Unicode
// scalar values. The answer is valid UTF-8.
std::string lossy_utf8_prefix(std::string_view bytes, std::size_t max_scalars);

}  // namespace quon
