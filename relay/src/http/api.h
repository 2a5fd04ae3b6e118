#pragma once
// The relay's plain HTTP endpoints: health, the invitation page, feedback and the wager poll.
#include <functional>
#include <optional>
#include <string>

#include "http/cors.h"
#include "http/http_types.h"
#include "http/request_limiter.h"
#include "store/store.h"

namespace quon::relay {

inline constexpr std::size_t kMaxFeedbackCharacters = 1000;
inline constexpr std::size_t kMaxLabelCharacters = 64;  // version, os, install id

// Per-address limits on the endpoints that write to the store.
struct ApiLimiters {
  RequestLimiter& feedback;
  RequestLimiter& poll;
};

// A write to the store that an answer waits for.
struct StoreWrite {
  std::function<void(Store&)> apply;  // throws StoreError when the row is not committed
  std::string what;                   // "feedback" or "vote", for the log
  HttpResponse failure;               // the answer when it was not stored
};

// What an endpoint answers: `response` at once or, with a `write`, once that has committed.
struct ApiAnswer {
  ApiAnswer(HttpResponse response, std::optional<StoreWrite> write = std::nullopt)
      : response(std::move(response)), write(std::move(write)) {}

  HttpResponse response;
  std::optional<StoreWrite> write;
};

// Runs `write` on `store`: answers whether it committed, and logs why when it did not.
bool apply_write(const StoreWrite& write, Store& store);

// The endpoints themselves never touch the store: a write goes back to the caller, which runs it
// off the network thread.
class HttpApi {
 public:
  HttpApi(CorsPolicy cors, ApiLimiters limiters);

  ApiAnswer handle(const HttpRequest& request, Clock::time_point now);

 private:
  ApiAnswer post_feedback(const HttpRequest& request, Clock::time_point now);
  ApiAnswer post_vote(const HttpRequest& request, Clock::time_point now);
  // The endpoint of a browser-callable POST: preflight, method, origin and CORS headers.
  template <typename Handler>
  ApiAnswer api_endpoint(const HttpRequest& request, Handler&& post);

  CorsPolicy cors_;
  ApiLimiters limiters_;
};

}  // namespace quon::relay
