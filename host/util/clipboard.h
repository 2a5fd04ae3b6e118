#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quon {

inline constexpr std::size_t kClipboardReadLimit = 200;  // Unicode scalar values

// The clipboard's text, cut to its first 200 characters; empty when the
// clipboard tool is missing, fails or the clipboard holds nothing.
std::string read_clipboard();

// Puts `text` on the clipboard; failures are silent.
void copy_text(std::string_view text);

}  // namespace quon
