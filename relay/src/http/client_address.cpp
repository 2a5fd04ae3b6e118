#include "http/client_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

#include "protocol/text.h"

namespace quon::relay {

std::string normalize_address(std::string_view text) {
  std::string input(text);
  std::array<unsigned char, 16> bytes{};
  std::array<char, INET6_ADDRSTRLEN> out{};
  if (inet_pton(AF_INET, input.c_str(), bytes.data()) == 1)
    return inet_ntop(AF_INET, bytes.data(), out.data(), out.size());
  if (inet_pton(AF_INET6, input.c_str(), bytes.data()) != 1) return {};
  constexpr std::array<unsigned char, 12> kMappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), bytes.begin()))
    return inet_ntop(AF_INET, bytes.data() + 12, out.data(), out.size());
  return inet_ntop(AF_INET6, bytes.data(), out.data(), out.size());
}

std::string client_address(std::string_view socket_address, std::string_view forwarded_for,
                           bool trust_proxy) {
  if (trust_proxy && !forwarded_for.empty()) {
    const auto comma = forwarded_for.rfind(',');
    const auto last = comma == std::string_view::npos ? forwarded_for : forwarded_for.substr(comma + 1);
    if (auto forwarded = normalize_address(trim_whitespace(last)); !forwarded.empty()) return forwarded;
  }
  auto own = normalize_address(socket_address);
  return own.empty() ? std::string(socket_address) : own;
}

}  // namespace quon::relay
