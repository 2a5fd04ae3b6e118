#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "lan/line_protocol.h"
#include "lan/tcp.h"

namespace quon {

// Reads the lines of one connection through its own descriptor, 8 KiB at a time.
// Bytes read past a line stay buffered for the next call.
class SocketLineReader {
 public:
  enum class Result {
    Line,      // one line (without its line end), valid UTF-8
    End,       // the other side closed the connection
    Broken,    // read error, invalid UTF-8 or a line over the limit
    TimedOut,  // the deadline passed before a whole line arrived
    Stopped,   // the service is stopping
  };

  SocketLineReader(TcpSocket socket, std::size_t max_line_bytes, const StopSignal& stop)
      : socket_(std::move(socket)), splitter_(max_line_bytes), stop_(stop) {}

  Result next(std::string& line,
              std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

 private:
  TcpSocket socket_;
  LineSplitter splitter_;
  const StopSignal& stop_;
};

}  // namespace quon
