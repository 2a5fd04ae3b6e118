#include "lan/line_protocol.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace quon {

std::string frame_line(std::string_view line) {
  std::string framed(line);
  std::replace(framed.begin(), framed.end(), '\n', ' ');
  framed.push_back('\n');
  return framed;
}

std::string hello_line(std::string_view own_id) {
  return nlohmann::json{{"hello", own_id}}.dump() + "\n";
}

std::optional<std::string> parse_hello(std::string_view line) {
  const auto parsed = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return std::nullopt;
  const auto hello = parsed.find("hello");
  if (hello == parsed.end() || !hello->is_string()) return std::nullopt;
  return hello->get<std::string>();
}

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    const unsigned char lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    int continuation;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      continuation = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      continuation = 2;
      if (lead == 0xE0) low = 0xA0;   // overlong
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      continuation = 3;
      if (lead == 0xF0) low = 0x90;   // overlong
      if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    if (end - p <= continuation) return false;
    if (p[1] < low || p[1] > high) return false;
    for (int i = 2; i <= continuation; ++i)
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    p += continuation + 1;
  }
  return true;
}

LineSplitter::Status LineSplitter::next(std::string& line) {
  const std::size_t newline = buffer_.find('\n', scanned_);
  if (newline == std::string::npos) {
    scanned_ = buffer_.size();
    return buffer_.size() > max_line_bytes_ ? Status::TooLong : Status::NeedMore;
  }
  if (newline > max_line_bytes_) return Status::TooLong;
  std::size_t length = newline;
  if (length > 0 && buffer_[length - 1] == '\r') --length;
  line.assign(buffer_, 0, length);
  buffer_.erase(0, newline + 1);
  scanned_ = 0;
  return Status::Line;
}

}  // namespace quon
