#include "http/request_limiter.h"

#include <algorithm>

namespace quon::relay {
namespace {
constexpr std::size_t kSweepAbove = 4096;
}

RequestLimiter::RequestLimiter(double burst, Clock::duration refill_each)
    : burst_(burst), refill_each_(refill_each) {}

double RequestLimiter::refilled(const Bucket& bucket, Clock::time_point now) const {
  const double earned =
      std::chrono::duration<double>(now - bucket.last) / std::chrono::duration<double>(refill_each_);
  return std::min(burst_, bucket.tokens + earned);
}

std::optional<Clock::duration> RequestLimiter::admit(const std::string& client, Clock::time_point now) {
  if (buckets_.size() > kSweepAbove) forget_rested_clients(now);
  Bucket& bucket = buckets_.try_emplace(client, Bucket{burst_, now}).first->second;
  bucket.tokens = refilled(bucket, now);
  bucket.last = now;
  if (bucket.tokens >= 1) {
    bucket.tokens -= 1;
    return std::nullopt;
  }
  const auto missing = std::chrono::duration<double>(refill_each_) * (1 - bucket.tokens);
  return std::chrono::duration_cast<Clock::duration>(missing);
}

void RequestLimiter::forget_rested_clients(Clock::time_point now) {
  // At most once per refill period, so a table of busy clients is not rescanned per request.
  if (now - last_sweep_ < refill_each_) return;
  last_sweep_ = now;
  std::erase_if(buckets_, [&](const auto& entry) { return refilled(entry.second, now) >= burst_; });
}

}  // namespace quon::relay
