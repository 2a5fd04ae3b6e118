#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace quon {

// Bytes waiting for one connection's socket, bounded in size, with the time the
// socket last took any of them. Pure bookkeeping: the caller does the writing.
class SendQueue {
 public:
  using Clock = std::chrono::steady_clock;

  explicit SendQueue(std::size_t max_bytes) : max_bytes_(max_bytes) {}

  // Appends the bytes; false, leaving the queue as it was, when they would take
  // it past its limit.
  bool push(std::string_view bytes, Clock::time_point now);
  // Puts bytes before everything queued, whatever the limit, and starts the
  // stall clock: for the hello of a connection that has just opened, before
  // any byte was written.
  void push_front(std::string_view bytes, Clock::time_point now);

  bool empty() const { return chunks_.empty(); }
  std::size_t bytes() const { return bytes_; }
  // The bytes to write next: the unwritten rest of the oldest chunk.
  std::string_view front() const;
  // The socket took the first `count` bytes of front().
  void consume(std::size_t count, Clock::time_point now);
  // True when bytes have been waiting and the socket has taken none for `limit`.
  bool stalled(Clock::time_point now, Clock::duration limit) const;
  // When stalled() turns true if the socket takes nothing more; nothing while empty.
  std::optional<Clock::time_point> stall_deadline(Clock::duration limit) const;

 private:
  void note_waiting(Clock::time_point now);

  std::size_t max_bytes_;
  std::deque<std::string> chunks_;
  std::size_t front_written_ = 0;  // bytes of chunks_.front() already taken
  std::size_t bytes_ = 0;          // unwritten bytes in all chunks
  Clock::time_point last_progress_{};
};

}  // namespace quon
