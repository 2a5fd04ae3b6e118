#include "hooks/hook_request.h"

#include <vector>

#include "core/utf8.h"

namespace quon::hookserver {
namespace {

constexpr std::size_t kMaxSourceLength = 16;

// Takes the next line off `rest`. Lines end at LF; one CR before the LF
// belongs to the line ending.
std::optional<std::string_view> next_line(std::string_view& rest) {
  if (rest.empty()) return std::nullopt;
  std::size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  if (end == std::string_view::npos) {
    rest = {};
    return line;
  }
  rest.remove_prefix(end + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t word_start = std::string_view::npos;
  for (std::size_t i = 0; i < line.size();) {
    utf8::Sequence seq = utf8::scan(line.substr(i));
    const bool space = seq.valid && utf8::is_white_space(seq.code_point);
    if (space && word_start != std::string_view::npos) {
      words.push_back(line.substr(word_start, i - word_start));
      word_start = std::string_view::npos;
    } else if (!space && word_start == std::string_view::npos) {
      word_start = i;
    }
    i += seq.length;
  }
  if (word_start != std::string_view::npos) words.push_back(line.substr(word_start));
  return words;
}

// The first piece of the query that starts with `prefix`, without the prefix.
std::optional<std::string_view> first_piece_after(std::string_view query, std::string_view prefix) {
  while (true) {
    std::size_t end = query.find('&');
    std::string_view piece = query.substr(0, end);
    if (piece.starts_with(prefix)) return piece.substr(prefix.size());
    if (end == std::string_view::npos) return std::nullopt;
    query.remove_prefix(end + 1);
  }
}

// Looks at every byte whatever the differences, so timing tells a caller
// nothing about how much of a guess was right.
bool same_token(std::string_view offered, std::string_view token) {
  if (token.empty() || offered.size() != token.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    difference |= static_cast<unsigned char>(offered[i] ^ token[i]);
  }
  return difference == 0;
}

// Looks at every line after the request line, to the end of the text.
bool has_loopback_host(std::string_view headers) {
  while (std::optional<std::string_view> next = next_line(headers)) {
    std::string_view line = *next;
    if (!line.starts_with("Host:") && !line.starts_with("host:")) continue;
    std::string_view value = utf8::trim(line.substr(5));
    if (std::size_t colon = value.rfind(':'); colon != std::string_view::npos) {
      value = value.substr(0, colon);
    }
    return value == "127.0.0.1" || value == "localhost";
  }
  return false;
}

std::string source_of(std::string_view query) {
  std::optional<std::string_view> src = query_param(query, "src");
  if (!src) return "agent";
  std::string source;
  for (char c : *src) {
    if (source.size() == kMaxSourceLength) break;
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) source += c;
  }
  return source;
}

}  // namespace

std::optional<HookReport> parse(std::string_view request, std::string_view token) {
  std::string_view headers = request;
  std::optional<std::string_view> request_line = next_line(headers);
  if (!request_line) return std::nullopt;

  const std::vector<std::string_view> words = split_words(*request_line);
  if (words.size() < 2 || words[0] != "POST") return std::nullopt;

  std::string_view path = words[1], query;
  if (std::size_t mark = path.find('?'); mark != std::string_view::npos) {
    query = path.substr(mark + 1);
    path = path.substr(0, mark);
  }

  std::string state;
  if (path == "/agent/busy") {
    state = "busy";
  } else if (path == "/agent/idle") {
    state = "idle";
  } else {
    return std::nullopt;
  }

  std::optional<std::string_view> offered = first_piece_after(query, "k=");
  if (!offered || !same_token(*offered, token)) return std::nullopt;
  if (!has_loopback_host(headers)) return std::nullopt;

  return HookReport{source_of(query), std::move(state)};
}

std::optional<std::string_view> query_param(std::string_view query, std::string_view key) {
  std::string prefix(key);
  prefix += '=';
  return first_piece_after(query, prefix);
}

}  // namespace quon::hookserver
