#pragma once
// The relay's plain HTTP endpoints: health, the invitation page, feedback and the wager poll.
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

class HttpApi {
 public:
  HttpApi(Store& store, CorsPolicy cors, ApiLimiters limiters);

  HttpResponse handle(const HttpRequest& request, Clock::time_point now);

 private:
  HttpResponse post_feedback(const HttpRequest& request, Clock::time_point now);
  HttpResponse post_vote(const HttpRequest& request, Clock::time_point now);
  // The endpoint of a browser-callable POST: preflight, method, origin and CORS headers.
  template <typename Handler>
  HttpResponse api_endpoint(const HttpRequest& request, Handler&& post);

  Store& store_;
  CorsPolicy cors_;
  ApiLimiters limiters_;
};

}  // namespace quon::relay
