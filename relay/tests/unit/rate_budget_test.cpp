#include <gtest/gtest.h>

#include "protocol/rate_budget.h"

namespace quon::relay {
namespace {

using namespace std::chrono_literals;
using Verdict = RateBudget::Verdict;

constexpr BudgetLimits kLimits{.frames_per_second = 10, .burst = 5, .max_throttled_in_a_row = 3};

class RateBudgetTest : public ::testing::Test {
 protected:
  Clock::time_point now_{};
  RateBudget budget_{kLimits, now_};
};

TEST_F(RateBudgetTest, ABurstPassesThenTheClientIsSlowedToItsRate) {
  for (int i = 0; i < 5; ++i) EXPECT_EQ(budget_.take(now_).verdict, Verdict::Pass) << i;
  const auto throttled = budget_.take(now_);
  EXPECT_EQ(throttled.verdict, Verdict::Throttle);
  EXPECT_EQ(throttled.wait, std::chrono::duration_cast<Clock::duration>(100ms));
}

TEST_F(RateBudgetTest, AClientThatNeverSlowsDownIsDisconnected) {
  for (int i = 0; i < 5; ++i) budget_.take(now_);
  // Reading waits as told, and the next frame is already there each time.
  for (int i = 0; i < 3; ++i) {
    const auto decision = budget_.take(now_);
    ASSERT_EQ(decision.verdict, Verdict::Throttle) << i;
    now_ += decision.wait;
  }
  EXPECT_EQ(budget_.take(now_).verdict, Verdict::Disconnect);
}

TEST_F(RateBudgetTest, SlowingDownAfterAThrottleIsForgiven) {
  for (int i = 0; i < 5; ++i) budget_.take(now_);
  for (int round = 0; round < 5; ++round) {
    const auto decision = budget_.take(now_);
    ASSERT_EQ(decision.verdict, Verdict::Throttle) << round;
    now_ += decision.wait + 100ms;  // one token earned beyond the debt
    ASSERT_EQ(budget_.take(now_).verdict, Verdict::Pass) << round;
  }
}

TEST_F(RateBudgetTest, TheBucketRefillsAtTheRateUpToTheBurst) {
  for (int i = 0; i < 5; ++i) budget_.take(now_);
  now_ += 10s;  // far more than the burst's worth
  for (int i = 0; i < 5; ++i) EXPECT_EQ(budget_.take(now_).verdict, Verdict::Pass) << i;
  EXPECT_EQ(budget_.take(now_).verdict, Verdict::Throttle);
}

}  // namespace
}  // namespace quon::relay
