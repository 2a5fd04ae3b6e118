#include "lan/socket_line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/utf8.h"

namespace quon {
namespace {

constexpr std::size_t kReadBufferBytes = 8192;

int poll_timeout_ms(std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (!deadline) return -1;
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

}  // namespace

SocketLineReader::Result SocketLineReader::next(
    std::string& line, std::optional<std::chrono::steady_clock::time_point> deadline) {
  char buffer[kReadBufferBytes];
  for (;;) {
    switch (splitter_.next(line)) {
      case LineSplitter::Status::Line:
        return utf8::is_valid(line) ? Result::Line : Result::Broken;
      case LineSplitter::Status::TooLong:
        return Result::Broken;
      case LineSplitter::Status::NeedMore:
        break;
    }
    pollfd waits[2] = {{socket_.fd(), POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
    const int ready = ::poll(waits, 2, poll_timeout_ms(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Result::Broken;
    }
    if (waits[1].revents) return Result::Stopped;
    if (ready == 0) return Result::TimedOut;
    const ssize_t got = ::read(socket_.fd(), buffer, sizeof buffer);
    if (got == 0) return Result::End;
    if (got < 0) {
      if (errno == EINTR) continue;
      return Result::Broken;
    }
    splitter_.feed({buffer, static_cast<std::size_t>(got)});
  }
}

}  // namespace quon
