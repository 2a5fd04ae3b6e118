#include "core/relay_origin.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace quon {
namespace {

constexpr std::string_view kOriginMeta = "<meta name=\"quon-relay-origin\" content=\"";

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool is_host_name(std::string_view host) {
  if (host.empty() || host.front() == '.' || host.front() == '-') return false;
  return std::all_of(host.begin(), host.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-'; });
}

bool is_ipv6_literal(std::string_view host) {
  if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
  return std::all_of(host.begin() + 1, host.end() - 1,
                     [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; });
}

bool is_port(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) return false;
  const int value = std::stoi(std::string(port));
  return value >= 1 && value <= 65535;
}

// ws(s)://host for http(s)://host.
std::string socket_form(const std::string& origin) { return "ws" + origin.substr(4); }

bool is_delimiter(char c) { return c == ' ' || c == ';' || c == '"'; }

// Replaces `from` wherever it stands as a whole token between delimiters.
void replace_tokens(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    const std::size_t end = at + from.size();
    if (at > 0 && is_delimiter(text[at - 1]) && end < text.size() && is_delimiter(text[end])) {
      text.replace(at, from.size(), to);
      at += to.size();
    } else {
      at = end;
    }
  }
}

}  // namespace

std::optional<std::string> parse_relay_origin(std::string_view text) {
  std::string origin = lower(text);
  std::string_view scheme;
  for (std::string_view candidate : {"https://", "http://"})
    if (origin.starts_with(candidate)) scheme = candidate;
  if (scheme.empty()) return std::nullopt;
  if (origin.size() > scheme.size() && origin.ends_with('/')) origin.pop_back();
  const std::string_view authority = std::string_view(origin).substr(scheme.size());

  std::string_view host = authority;
  std::string_view port;
  const std::size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (!is_port(port)) return std::nullopt;
  }
  if (!is_host_name(host) && !is_ipv6_literal(host)) return std::nullopt;
  return origin;
}

std::optional<std::string> relay_origin_override() {
  const char* value = std::getenv(kRelayOriginVariable);
  if (!value) return std::nullopt;
  auto origin = parse_relay_origin(value);
  if (!origin)
    std::fprintf(stderr,
                 "quon: %s=\"%s\" is not a plain http(s) origin such as https://relay.example.org; "
                 "using the built-in relay\n",
                 kRelayOriginVariable, value);
  return origin;
}

std::string with_relay_origin(std::string_view page_html, const std::string& origin) {
  std::string html(page_html);
  const std::size_t meta = html.find(kOriginMeta);
  if (meta == std::string::npos) return html;
  const std::size_t start = meta + kOriginMeta.size();
  const std::size_t end = html.find('"', start);
  if (end == std::string::npos) return html;
  const auto built_in = parse_relay_origin(std::string_view(html).substr(start, end - start));
  if (!built_in || *built_in == origin) return html;
  // The socket form first: "ws://h" never contains "http://h", so the order keeps them apart.
  replace_tokens(html, socket_form(*built_in), socket_form(origin));
  replace_tokens(html, *built_in, origin);
  return html;
}

}  // namespace quon
