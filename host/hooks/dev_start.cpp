#include "hooks/dev_start.h"

#include <glib.h>

#include "core/utf8.h"

namespace quon::hookserver {
namespace {

constexpr std::string_view kMarker = "/dev/start/";

bool is_letter_or_digit(char32_t code_point) {
  switch (g_unichar_type(code_point)) {
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<std::string> dev_start_game(std::string_view request) {
  // A CR ending the line is no letter, so it never reaches the game name.
  std::string_view first_line = request.substr(0, request.find('\n'));

  std::size_t marker = first_line.find(kMarker);
  if (marker == std::string_view::npos) return std::nullopt;

  std::string_view rest = first_line.substr(marker + kMarker.size());
  std::size_t run = 0;
  while (run < rest.size()) {
    utf8::Sequence seq = utf8::scan(rest.substr(run));
    if (!seq.valid || !is_letter_or_digit(seq.code_point)) break;
    run += seq.length;
  }
  return std::string(rest.substr(0, run));
}

}  // namespace quon::hookserver
