#include "protocol/rate_budget.h"

#include <algorithm>

namespace quon::relay {

RateBudget::RateBudget(BudgetLimits limits, Clock::time_point now)
    : limits_(limits), tokens_(limits.burst), last_(now) {}

RateBudget::Decision RateBudget::take(Clock::time_point now) {
  const std::chrono::duration<double> elapsed = now - last_;
  last_ = now;
  tokens_ = std::min(limits_.burst, tokens_ + elapsed.count() * limits_.frames_per_second);
  if (tokens_ >= 1) {
    tokens_ -= 1;
    throttled_in_a_row_ = 0;
    return {Verdict::Pass};
  }
  if (++throttled_in_a_row_ > limits_.max_throttled_in_a_row) return {Verdict::Disconnect};
  // Borrow the token: the wait is the time until the bucket is back at zero, so a client
  // that keeps sending is held to exactly the sustained rate.
  tokens_ -= 1;
  const std::chrono::duration<double> wait(-tokens_ / limits_.frames_per_second);
  return {Verdict::Throttle, std::chrono::duration_cast<Clock::duration>(wait)};
}

}  // namespace quon::relay
