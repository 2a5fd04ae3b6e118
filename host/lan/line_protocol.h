#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The TCP line protocol between two instances: UTF-8 text, one message per
// line, opened by the connecting side's hello line.
namespace quon {

// The wire form of one outgoing line: inner newlines become spaces, one newline ends it.
std::string frame_line(std::string_view line);

// The connecting side's first line: {"hello":"<id>"} and a newline.
std::string hello_line(std::string_view own_id);

// The peer id of a hello line, or nothing when the line is not a JSON object
// whose "hello" member is a string. White space around the line is ignored.
std::optional<std::string> parse_hello(std::string_view line);

// Cuts a byte stream into lines. A line loses its newline and a carriage return
// just before it; empty lines are returned too (the caller decides to skip them).
class LineSplitter {
 public:
  enum class Status { Line, NeedMore, TooLong };

  // max_line_bytes counts the bytes before the newline.
  explicit LineSplitter(std::size_t max_line_bytes) : max_line_bytes_(max_line_bytes) {}

  void feed(std::string_view bytes) { buffer_.append(bytes); }
  Status next(std::string& line);

 private:
  std::size_t max_line_bytes_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of buffer_ already known to hold no newline
};

}  // namespace quon
