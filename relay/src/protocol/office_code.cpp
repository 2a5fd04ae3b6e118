#include "protocol/office_code.h"

#include <algorithm>

namespace quon::relay {
namespace {

constexpr std::size_t kMinLength = 4;
constexpr std::size_t kMaxLength = 12;

bool has_office_code_length(std::string_view code) {
  return code.size() >= kMinLength && code.size() <= kMaxLength;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool is_office_code(std::string_view code) {
  return has_office_code_length(code) && std::all_of(code.begin(), code.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

std::optional<std::string> office_code_from_link(std::string_view segment) {
  std::string code(segment);
  std::transform(code.begin(), code.end(), code.begin(), upper);
  if (!is_office_code(code)) return std::nullopt;
  return code;
}

}  // namespace quon::relay
