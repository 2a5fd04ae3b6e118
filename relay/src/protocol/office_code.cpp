#include "protocol/office_code.hpp"

#include <algorithm>

namespace quon::relay {
namespace {

constexpr std::size_t kMinLength = 4;
constexpr std::size_t kMaxLength = 12;

bool hasOfficeCodeLength(std::string_view code) {
  return code.size() >= kMinLength && code.size() <= kMaxLength;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool isOfficeCode(std::string_view code) {
  return hasOfficeCodeLength(code) && std::all_of(code.begin(), code.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

std::optional<std::string> officeCodeFromLink(std::string_view segment) {
  std::string code(segment);
  std::transform(code.begin(), code.end(), code.begin(), upper);
  if (!isOfficeCode(code)) return std::nullopt;
  return code;
}

}  // namespace quon::relay
