#include <gtest/gtest.h>

#include "http/request_limiter.h"

namespace quon::relay {
namespace {

using namespace std::chrono_literals;

TEST(RequestLimiter, AdmitsABurstPerClientThenTellsHowLongToWait) {
  RequestLimiter limiter(3, 60s);
  Clock::time_point now{};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(limiter.admit("1.2.3.4", now), std::nullopt) << i;
  const auto wait = limiter.admit("1.2.3.4", now);
  ASSERT_TRUE(wait.has_value());
  EXPECT_EQ(*wait, std::chrono::duration_cast<Clock::duration>(60s));
  EXPECT_EQ(limiter.admit("5.6.7.8", now), std::nullopt);  // others are not affected

  now += 59s;
  EXPECT_TRUE(limiter.admit("1.2.3.4", now).has_value());
  now += 61s;  // the refused attempts do not dig the client deeper
  EXPECT_EQ(limiter.admit("1.2.3.4", now), std::nullopt);
}

TEST(RequestLimiter, ForgetsClientsWhoseBucketIsFullAgain) {
  RequestLimiter limiter(2, 1s);
  Clock::time_point now{};
  for (int i = 0; i < 5000; ++i) limiter.admit("10.0." + std::to_string(i), now);
  EXPECT_EQ(limiter.tracked_clients(), 5000u);
  now += 10s;
  limiter.admit("busy", now);
  EXPECT_EQ(limiter.tracked_clients(), 1u);
}

}  // namespace
}  // namespace quon::relay
