#include "http/api.hpp"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "http/join_page.hpp"
#include "log.hpp"
#include "protocol/office_code.hpp"
#include "protocol/text.hpp"

namespace quon::relay {
namespace {

HttpResponse jsonResponse(int status, nlohmann::json body) {
  return {status, "application/json", body.dump(), {}};
}

HttpResponse failure(int status, std::string_view error) { return jsonResponse(status, {{"error", error}}); }

HttpResponse methodNotAllowed(std::string allow) {
  auto response = failure(405, "method not allowed");
  response.headers.emplace_back("Allow", std::move(allow));
  return response;
}

std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

bool isJsonContent(std::string_view contentType) {
  const auto mediaType = trimWhitespace(contentType.substr(0, contentType.find(';')));
  constexpr std::string_view kJson = "application/json";
  return mediaType.size() == kJson.size() &&
         std::equal(mediaType.begin(), mediaType.end(), kJson.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// The string member `key` of `body` with 1 to `maxCharacters` characters, or null.
const std::string* labelIn(const nlohmann::json& body, const char* key,
                           std::size_t maxCharacters = kMaxLabelCharacters) {
  const auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return nullptr;
  const auto& text = it->get_ref<const std::string&>();
  const auto length = characterCount(text);
  return length >= 1 && length <= maxCharacters ? &text : nullptr;
}

HttpResponse joinPage(std::string_view path) {
  constexpr std::string_view kPrefix = "/join/";
  auto segment = path.substr(kPrefix.size());
  if (segment.ends_with('/')) segment.remove_suffix(1);
  const auto code = officeCodeFromLink(segment);
  if (!code) return {404, "text/plain; charset=utf-8", "No such invitation.\n", {}};
  return {200, "text/html; charset=utf-8", joinPageHtml(*code), {}};
}

}  // namespace

HttpApi::HttpApi(Store& store, CorsPolicy cors, RequestLimiter& feedbackLimiter)
    : store_(store), cors_(std::move(cors)), feedbackLimiter_(feedbackLimiter) {}

template <typename Handler>
HttpResponse HttpApi::apiEndpoint(const HttpRequest& request, Handler&& post) {
  if (request.method == "OPTIONS") return cors_.preflight(request);
  HttpResponse response;
  if (request.method != "POST")
    response = methodNotAllowed("POST, OPTIONS");
  else if (!cors_.admits(request.origin))
    response = failure(403, "origin not allowed");
  else if (!isJsonContent(request.contentType))
    response = failure(415, "expected application/json");
  else
    response = post();
  cors_.allowRead(request.origin, response);
  return response;
}

HttpResponse HttpApi::handle(const HttpRequest& request, Clock::time_point now) {
  const auto path = pathOf(request.target);
  const bool isRead = request.method == "GET" || request.method == "HEAD";
  if (path == "/healthz")
    return isRead ? HttpResponse{200, "text/plain; charset=utf-8", "ok\n", {}}
                  : methodNotAllowed("GET, HEAD");
  if (path.starts_with("/join/")) return isRead ? joinPage(path) : methodNotAllowed("GET, HEAD");
  if (path == "/api/feedback") return apiEndpoint(request, [&] { return postFeedback(request, now); });
  if (path == "/api/poll") return apiEndpoint(request, [&] { return postVote(request); });
  return {404, "text/plain; charset=utf-8", "Not found.\n", {}};
}

HttpResponse HttpApi::postFeedback(const HttpRequest& request, Clock::time_point now) {
  if (auto wait = feedbackLimiter_.admit(request.clientAddress, now)) {
    auto response = failure(429, "too much feedback");
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(*wait).count();
    response.headers.emplace_back("Retry-After", std::to_string(seconds));
    return response;
  }
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object()) return failure(400, "expected a JSON object");
  const auto text = body.find("text");
  if (text == body.end() || !text->is_string()) return failure(400, "text missing");
  const auto trimmed = trimWhitespace(text->get_ref<const std::string&>());
  const auto length = characterCount(trimmed);
  if (length < 1 || length > kMaxFeedbackCharacters)
    return failure(400, "text must have 1 to 1000 characters");
  const auto* version = labelIn(body, "version");
  const auto* os = labelIn(body, "os");
  if (!version || !os) return failure(400, "version and os must be short texts");
  try {
    store_.addFeedback(trimmed, *version, *os);
  } catch (const StoreError& error) {
    logLine(std::string("feedback not stored: ") + error.what());
    return failure(503, "not stored, try again later");
  }
  return jsonResponse(200, {{"ok", true}});
}

HttpResponse HttpApi::postVote(const HttpRequest& request) {
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object()) return failure(400, "expected a JSON object");
  const auto* id = labelIn(body, "id");
  const auto vote = body.find("vote");
  if (!id) return failure(400, "id must be a short text");
  if (vote == body.end() || (*vote != "up" && *vote != "down"))
    return failure(400, "vote must be \"up\" or \"down\"");
  try {
    store_.setVote(*id, vote->get_ref<const std::string&>());
  } catch (const StoreError& error) {
    logLine(std::string("vote not stored: ") + error.what());
    return failure(503, "not stored, try again later");
  }
  return jsonResponse(200, {{"ok", true}});
}

}  // namespace quon::relay
