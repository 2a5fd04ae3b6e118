#pragma once
#include <string>
#include <string_view>

namespace quon::relay {

// The invitation page for an office: the deep link, a button that copies it, and how to get
// Quon. `code` must be a valid office code (it is written into the page as is).
std::string join_page_html(std::string_view code);

}  // namespace quon::relay
