#pragma once
// Frame-rate budget of one connection: a token bucket that lets bursts through, slows a client
// that keeps going over its rate, and gives up on one that never slows down.
#include <chrono>
#include <cstdint>

namespace quon::relay {

using Clock = std::chrono::steady_clock;

struct BudgetLimits {
  double frames_per_second = 50;
  double burst = 400;
  // Frames in a row over budget before the connection is dropped.
  std::uint32_t max_throttled_in_a_row = 400;
};

class RateBudget {
 public:
  enum class Verdict { Pass, Throttle, Disconnect };
  struct Decision {
    Verdict verdict;
    // With throttle: how long to wait before reading the next frame.
    Clock::duration wait{};
  };

  RateBudget(BudgetLimits limits, Clock::time_point now);

  // Accounts for one frame received at `now`.
  Decision take(Clock::time_point now);

 private:
  BudgetLimits limits_;
  double tokens_;
  Clock::time_point last_;
  std::uint32_t throttled_in_a_row_ = 0;
};

}  // namespace quon::relay
