#include "protocol/rate_budget.hpp"

#include <algorithm>

namespace quon::relay {

RateBudget::RateBudget(BudgetLimits limits, Clock::time_point now)
    : limits_(limits), tokens_(limits.burst), last_(now) {}

RateBudget::Decision RateBudget::take(Clock::time_point now) {
  const std::chrono::duration<double> elapsed = now - last_;
  last_ = now;
  tokens_ = std::min(limits_.burst, tokens_ + elapsed.count() * limits_.framesPerSecond);
  if (tokens_ >= 1) {
    tokens_ -= 1;
    throttledInARow_ = 0;
    return {Verdict::pass};
  }
  if (++throttledInARow_ > limits_.maxThrottledInARow) return {Verdict::disconnect};
  // Borrow the token: the wait is the time until the bucket is back at zero, so a client
  // that keeps sending is held to exactly the sustained rate.
  tokens_ -= 1;
  const std::chrono::duration<double> wait(-tokens_ / limits_.framesPerSecond);
  return {Verdict::throttle, std::chrono::duration_cast<Clock::duration>(wait)};
}

}  // namespace quon::relay
