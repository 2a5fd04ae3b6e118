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

std::string hello_line(std::string_view own_id) { return nlohmann::json{{"hello", own_id}}.dump() + "\n"; }

std::optional<std::string> parse_hello(std::string_view line) {
  const auto parsed = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return std::nullopt;
  const auto hello = parsed.find("hello");
  if (hello == parsed.end() || !hello->is_string()) return std::nullopt;
  return hello->get<std::string>();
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
