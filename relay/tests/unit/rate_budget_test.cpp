#include <gtest/gtest.h>

#include "protocol/rate_budget.hpp"

namespace quon::relay {
namespace {

using namespace std::chrono_literals;
using Verdict = RateBudget::Verdict;

constexpr BudgetLimits kLimits{.framesPerSecond = 10, .burst = 5, .maxThrottledInARow = 3};

class RateBudgetTest : public ::testing::Test {
 protected:
  Clock::time_point now{};
  RateBudget budget{kLimits, now};
};

TEST_F(RateBudgetTest, ABurstPassesThenTheClientIsSlowedToItsRate) {
  for (int i = 0; i < 5; ++i) EXPECT_EQ(budget.take(now).verdict, Verdict::pass) << i;
  const auto throttled = budget.take(now);
  EXPECT_EQ(throttled.verdict, Verdict::throttle);
  EXPECT_EQ(throttled.wait, std::chrono::duration_cast<Clock::duration>(100ms));
}

TEST_F(RateBudgetTest, AClientThatNeverSlowsDownIsDisconnected) {
  for (int i = 0; i < 5; ++i) budget.take(now);
  // Reading waits as told, and the next frame is already there each time.
  for (int i = 0; i < 3; ++i) {
    const auto decision = budget.take(now);
    ASSERT_EQ(decision.verdict, Verdict::throttle) << i;
    now += decision.wait;
  }
  EXPECT_EQ(budget.take(now).verdict, Verdict::disconnect);
}

TEST_F(RateBudgetTest, SlowingDownAfterAThrottleIsForgiven) {
  for (int i = 0; i < 5; ++i) budget.take(now);
  for (int round = 0; round < 5; ++round) {
    const auto decision = budget.take(now);
    ASSERT_EQ(decision.verdict, Verdict::throttle) << round;
    now += decision.wait + 100ms;  // one token earned beyond the debt
    ASSERT_EQ(budget.take(now).verdict, Verdict::pass) << round;
  }
}

TEST_F(RateBudgetTest, TheBucketRefillsAtTheRateUpToTheBurst) {
  for (int i = 0; i < 5; ++i) budget.take(now);
  now += 10s;  // far more than the burst's worth
  for (int i = 0; i < 5; ++i) EXPECT_EQ(budget.take(now).verdict, Verdict::pass) << i;
  EXPECT_EQ(budget.take(now).verdict, Verdict::throttle);
}

}  // namespace
}  // namespace quon::relay
