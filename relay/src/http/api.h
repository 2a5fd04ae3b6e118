#pragma once
// The relay's plain HTTP endpoints: health, the invitation page, feedback and the wager poll.
#include "http/cors.h"
#include "http/http_types.h"
#include "http/request_limiter.h"
#include "store/store.h"

namespace quon::relay {

inline constexpr std::size_t kMaxFeedbackCharacters = 1000;
inline constexpr std::size_t kMaxLabelCharacters = 64;  // version, os, install id

class HttpApi {
 public:
  HttpApi(Store& store, CorsPolicy cors, RequestLimiter& feedback_limiter);

  HttpResponse handle(const HttpRequest& request, Clock::time_point now);

 private:
  HttpResponse post_feedback(const HttpRequest& request, Clock::time_point now);
  HttpResponse post_vote(const HttpRequest& request);
  // The endpoint of a browser-callable POST: preflight, method, origin and CORS headers.
  template <typename Handler>
  HttpResponse api_endpoint(const HttpRequest& request, Handler&& post);

  Store& store_;
  CorsPolicy cors_;
  RequestLimiter& feedback_limiter_;
};

}  // namespace quon::relay
