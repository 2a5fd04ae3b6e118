#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quon {

inline constexpr std::size_t kMaxRequestBytes = 1024;

// The bytes of one hook request as they arrive. It is complete at the end of
// its header block (an empty line, with or without CR) or at kMaxRequestBytes.
class RequestBuffer {
 public:
  // Keeps at most room() of `bytes`; true when the request is now complete.
  bool append(std::string_view bytes);
  std::size_t room() const { return kMaxRequestBytes - bytes_.size(); }
  bool complete() const { return complete_; }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  bool complete_ = false;
};

struct PendingLimits {
  std::chrono::milliseconds read_time{500};  // from accept to the answer, at most
  std::size_t max_open = 256;
};

// The hook listener's open connections, oldest first, each with its request
// so far and its deadline. Only bookkeeping: the caller owns the sockets and
// answers a connection once it leaves this set.
class PendingRequests {
 public:
  using Clock = std::chrono::steady_clock;
  struct Pending {
    int id;
    Clock::time_point deadline;
    RequestBuffer request;
  };

  explicit PendingRequests(PendingLimits limits) : limits_(limits) {}

  // Starts a connection at `now`. When every place is taken, the oldest gives
  // up its place and is returned, to be answered at once with what it sent.
  std::optional<Pending> open(int id, Clock::time_point now);
  // Nothing when `id` is not open.
  RequestBuffer* find(int id);
  std::optional<Pending> take(int id);
  // Removes and returns every connection whose deadline has come at `now`.
  std::vector<Pending> take_expired(Clock::time_point now);
  std::optional<Clock::time_point> next_deadline() const;

  const std::vector<Pending>& open_connections() const { return open_; }

 private:
  PendingLimits limits_;
  std::vector<Pending> open_;  // in accept order, so deadlines ascend
};

}  // namespace quon
