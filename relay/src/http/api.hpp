#pragma once
// The relay's plain HTTP endpoints: health, the invitation page, feedback and the wager poll.
#include "http/cors.hpp"
#include "http/http_types.hpp"
#include "http/request_limiter.hpp"
#include "store/store.hpp"

namespace quon::relay {

inline constexpr std::size_t kMaxFeedbackCharacters = 1000;
inline constexpr std::size_t kMaxLabelCharacters = 64;  // version, os, install id

class HttpApi {
 public:
  HttpApi(Store& store, CorsPolicy cors, RequestLimiter& feedbackLimiter);

  HttpResponse handle(const HttpRequest& request, Clock::time_point now);

 private:
  HttpResponse postFeedback(const HttpRequest& request, Clock::time_point now);
  HttpResponse postVote(const HttpRequest& request);
  // The endpoint of a browser-callable POST: preflight, method, origin and CORS headers.
  template <typename Handler>
  HttpResponse apiEndpoint(const HttpRequest& request, Handler&& post);

  Store& store_;
  CorsPolicy cors_;
  RequestLimiter& feedbackLimiter_;
};

}  // namespace quon::relay
