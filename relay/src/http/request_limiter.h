#pragma once
// A per-client request limit: each client address has a small bucket of requests that refills
// slowly. Used for feedback, so one client cannot flood the maker's inbox.
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

#include "protocol/rate_budget.h"

namespace quon::relay {

class RequestLimiter {
 public:
  RequestLimiter(double burst, Clock::duration refill_each);

  // Counts a request of `client` at `now` and answers nothing when it may go ahead, or how
  // long the client should wait before the next one.
  std::optional<Clock::duration> admit(const std::string& client, Clock::time_point now);

  std::size_t tracked_clients() const { return buckets_.size(); }

 private:
  struct Bucket {
    double tokens;
    Clock::time_point last;
  };

  double refilled(const Bucket& bucket, Clock::time_point now) const;
  // Forgets clients whose bucket is full again, so the table only holds recent clients.
  void forget_rested_clients(Clock::time_point now);

  double burst_;
  Clock::duration refill_each_;
  std::unordered_map<std::string, Bucket> buckets_;
  Clock::time_point last_sweep_{};
};

}  // namespace quon::relay
