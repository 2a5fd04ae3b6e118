#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quon::relay {

// An office code as the relay admits it: 4 to 12 of A-Z and 0-9.
bool is_office_code(std::string_view code);

// The office code in an invitation path segment: letters in either case are accepted and
// upper-cased, as the page does with the deep link; anything else is no code.
std::optional<std::string> office_code_from_link(std::string_view segment);

}  // namespace quon::relay
