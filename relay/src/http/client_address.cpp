#include "http/client_address.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

#include "protocol/text.hpp"

namespace quon::relay {

std::string normalizeAddress(std::string_view text) {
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

std::string clientAddress(std::string_view socketAddress, std::string_view forwardedFor, bool trustProxy) {
  if (trustProxy && !forwardedFor.empty()) {
    const auto comma = forwardedFor.rfind(',');
    const auto last = comma == std::string_view::npos ? forwardedFor : forwardedFor.substr(comma + 1);
    if (auto forwarded = normalizeAddress(trimWhitespace(last)); !forwarded.empty()) return forwarded;
  }
  auto own = normalizeAddress(socketAddress);
  return own.empty() ? std::string(socketAddress) : own;
}

}  // namespace quon::relay
