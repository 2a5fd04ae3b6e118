#include "http/api.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "http/join_page.h"
#include "log.h"
#include "protocol/office_code.h"
#include "protocol/text.h"

namespace quon::relay {
namespace {

HttpResponse json_response(int status, nlohmann::json body) {
  return {status, "application/json", body.dump(), {}};
}

HttpResponse failure(int status, std::string_view error) { return json_response(status, {{"error", error}}); }

// Also when too many writes are waiting for the store.
HttpResponse not_stored() { return failure(503, "not stored, try again later"); }

HttpResponse method_not_allowed(std::string allow) {
  auto response = failure(405, "method not allowed");
  response.headers.emplace_back("Allow", std::move(allow));
  return response;
}

std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

bool is_json_content(std::string_view content_type) {
  const auto media_type = trim_whitespace(content_type.substr(0, content_type.find(';')));
  constexpr std::string_view kJson = "application/json";
  return media_type.size() == kJson.size() &&
         std::equal(media_type.begin(), media_type.end(), kJson.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// The string member `key` of `body` with 1 to `max_characters` characters, or null.
const std::string* label_in(const nlohmann::json& body, const char* key,
                            std::size_t max_characters = kMaxLabelCharacters) {
  const auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return nullptr;
  const auto& text = it->get_ref<const std::string&>();
  const auto length = character_count(text);
  return length >= 1 && length <= max_characters ? &text : nullptr;
}

HttpResponse join_page(std::string_view path) {
  constexpr std::string_view kPrefix = "/join/";
  auto segment = path.substr(kPrefix.size());
  if (segment.ends_with('/')) segment.remove_suffix(1);
  const auto code = office_code_from_link(segment);
  if (!code) return {404, "text/plain; charset=utf-8", "No such invitation.\n", {}};
  return {200, "text/html; charset=utf-8", join_page_html(*code), {}};
}

// 429 with the wait in Retry-After when the client has used up its requests.
std::optional<HttpResponse> over_limit(RequestLimiter& limiter, const HttpRequest& request,
                                       Clock::time_point now, std::string_view message) {
  const auto wait = limiter.admit(request.client_address, now);
  if (!wait) return std::nullopt;
  auto response = failure(429, message);
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(*wait).count();
  response.headers.emplace_back("Retry-After", std::to_string(seconds));
  return response;
}

}  // namespace

bool apply_write(const StoreWrite& write, Store& store) {
  try {
    write.apply(store);
    return true;
  } catch (const StoreError& error) {
    log_line(write.what + " not stored: " + error.what());
    return false;
  }
}

HttpApi::HttpApi(CorsPolicy cors, ApiLimiters limiters) : cors_(std::move(cors)), limiters_(limiters) {}

template <typename Handler>
ApiAnswer HttpApi::api_endpoint(const HttpRequest& request, Handler&& post) {
  if (request.method == "OPTIONS") return cors_.preflight(request);
  ApiAnswer answer = [&]() -> ApiAnswer {
    if (request.method != "POST") return method_not_allowed("POST, OPTIONS");
    if (!cors_.admits(request.origin)) return failure(403, "origin not allowed");
    if (!is_json_content(request.content_type)) return failure(415, "expected application/json");
    return post();
  }();
  cors_.allow_read(request.origin, answer.response);
  if (answer.write) cors_.allow_read(request.origin, answer.write->failure);
  return answer;
}

ApiAnswer HttpApi::handle(const HttpRequest& request, Clock::time_point now) {
  const auto path = path_of(request.target);
  const bool is_read = request.method == "GET" || request.method == "HEAD";
  if (path == "/healthz")
    return is_read ? HttpResponse{200, "text/plain; charset=utf-8", "ok\n", {}}
                   : method_not_allowed("GET, HEAD");
  if (path.starts_with("/join/")) return is_read ? join_page(path) : method_not_allowed("GET, HEAD");
  if (path == "/api/feedback") return api_endpoint(request, [&] { return post_feedback(request, now); });
  if (path == "/api/poll") return api_endpoint(request, [&] { return post_vote(request, now); });
  return HttpResponse{404, "text/plain; charset=utf-8", "Not found.\n", {}};
}

ApiAnswer HttpApi::post_feedback(const HttpRequest& request, Clock::time_point now) {
  if (auto refusal = over_limit(limiters_.feedback, request, now, "too much feedback")) return *refusal;
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object()) return failure(400, "expected a JSON object");
  const auto text = body.find("text");
  if (text == body.end() || !text->is_string()) return failure(400, "text missing");
  const auto trimmed = trim_whitespace(text->get_ref<const std::string&>());
  const auto length = character_count(trimmed);
  if (length < 1 || length > kMaxFeedbackCharacters)
    return failure(400, "text must have 1 to 1000 characters");
  const auto* version = label_in(body, "version");
  const auto* os = label_in(body, "os");
  if (!version || !os) return failure(400, "version and os must be short texts");
  auto apply = [text = std::string(trimmed), version = *version, os = *os](Store& store) {
    store.add_feedback(text, version, os);
  };
  return {json_response(200, {{"ok", true}}), StoreWrite{std::move(apply), "feedback", not_stored()}};
}

ApiAnswer HttpApi::post_vote(const HttpRequest& request, Clock::time_point now) {
  if (auto refusal = over_limit(limiters_.poll, request, now, "too many votes")) return *refusal;
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object()) return failure(400, "expected a JSON object");
  const auto* id = label_in(body, "id");
  const auto vote = body.find("vote");
  if (!id) return failure(400, "id must be a short text");
  if (vote == body.end() || (*vote != "up" && *vote != "down"))
    return failure(400, "vote must be \"up\" or \"down\"");
  auto apply = [id = *id, vote = vote->get<std::string>()](Store& store) { store.set_vote(id, vote); };
  return {json_response(200, {{"ok", true}}), StoreWrite{std::move(apply), "vote", not_stored()}};
}

}  // namespace quon::relay
