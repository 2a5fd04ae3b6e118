// The HTTP side of the real relay: feedback, poll, invitation page, CORS, limits.
#include <gmock/gmock.h>

#include "contract/helpers.h"
#include "support/sqlite_rows.h"

namespace quon::relay::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const Headers kFromPage{{"Origin", "quon-app://main"}, {"Content-Type", "application/json"}};

class HttpEndpoints : public ::testing::Test {
 protected:
  HttpResult post(const std::string& path, const json& body, const Headers& headers = kFromPage) {
    return http_request(relay_.port(), "POST", path, headers, body.dump());
  }

  RelayProcess relay_;
};

TEST_F(HttpEndpoints, FeedbackIsStoredRefusedWhenEmptyAndLimitedPerClient) {
  const json good{{"text", "Love the chess clock"}, {"version", "0.0.1"}, {"os", "linux"}};
  const auto ok = post("/api/feedback", good);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.header("access-control-allow-origin"), "quon-app://main");
  EXPECT_EQ(post("/api/feedback", {{"text", "   "}, {"version", "0.0.1"}, {"os", "linux"}}).status, 400);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(post("/api/feedback", good).status, 200) << i;

  const auto limited = post("/api/feedback", good);  // the sixth request in a minute
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.header("access-control-allow-origin"), "quon-app://main");
  EXPECT_FALSE(limited.header("retry-after").empty());
  EXPECT_EQ(sqlite_rows(relay_.database_path(), "SELECT COUNT(*), MIN(text) FROM feedback"),
            (std::vector<std::vector<std::string>>{{"4", "Love the chess clock"}}));
}

TEST_F(HttpEndpoints, AVoteReplacesTheSameInstallationsEarlierVote) {
  EXPECT_EQ(post("/api/poll", {{"id", "install-1"}, {"vote", "up"}}).status, 200);
  EXPECT_EQ(post("/api/poll", {{"id", "install-1"}, {"vote", "down"}}).status, 200);
  EXPECT_EQ(post("/api/poll", {{"id", "install-1"}, {"vote", "sideways"}}).status, 400);
  EXPECT_THAT(sqlite_rows(relay_.database_path(), "SELECT install_id, vote FROM poll_votes"),
              ElementsAre(ElementsAre("install-1", "down")));
}

TEST_F(HttpEndpoints, PreflightAdmitsOnlyThePagesOrigin) {
  const auto allowed = http_request(relay_.port(), "OPTIONS", "/api/feedback",
                                    {{"Origin", "quon-app://main"},
                                     {"Access-Control-Request-Method", "POST"},
                                     {"Access-Control-Request-Headers", "content-type"}});
  EXPECT_EQ(allowed.status, 204);
  EXPECT_EQ(allowed.header("access-control-allow-origin"), "quon-app://main");
  EXPECT_EQ(allowed.header("access-control-allow-methods"), "POST");
  EXPECT_EQ(allowed.header("access-control-allow-headers"), "content-type");

  const auto foreign =
      http_request(relay_.port(), "OPTIONS", "/api/poll",
                   {{"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "POST"}});
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(foreign.header("access-control-allow-origin"), "");
  EXPECT_EQ(post("/api/poll", {{"id", "i"}, {"vote", "up"}},
                 {{"Origin", "https://evil.example"}, {"Content-Type", "application/json"}})
                .status,
            403);
}

TEST(HttpOrigins, AllowOriginReplacesTheDefaultAndMayRepeat) {
  RelayProcess relay({"--allow-origin", "http://localhost:5173", "--allow-origin", "https://quon.example"});
  const auto preflight = [&](const std::string& origin) {
    return http_request(relay.port(), "OPTIONS", "/api/poll",
                        {{"Origin", origin}, {"Access-Control-Request-Method", "POST"}})
        .status;
  };
  EXPECT_EQ(preflight("http://localhost:5173"), 204);
  EXPECT_EQ(preflight("https://quon.example"), 204);
  EXPECT_EQ(preflight("quon-app://main"), 403);
}

TEST_F(HttpEndpoints, TheInvitationPageCarriesTheDeepLinkForValidCodesOnly) {
  const auto page = http_request(relay_.port(), "GET", "/join/K7QX2M");
  EXPECT_EQ(page.status, 200);
  EXPECT_THAT(page.header("content-type"), HasSubstr("text/html"));
  EXPECT_THAT(page.body, HasSubstr("href=\"quon://join/K7QX2M\""));
  EXPECT_THAT(page.body, HasSubstr("Copy link"));
  EXPECT_THAT(page.body, HasSubstr("install"));
  for (const char* target : {"/join/K7Q", "/join/K7QX2M!", "/join/K7QX2MK7QX2MK", "/join"})
    EXPECT_EQ(http_request(relay_.port(), "GET", target).status, 404) << target;
  EXPECT_FALSE(relay_.log().find("K7QX2M") != std::string::npos) << "codes stay out of the log";
}

TEST_F(HttpEndpoints, HealthAndOversizedBodies) {
  const auto health = http_request(relay_.port(), "GET", "/healthz");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "ok\n");
  const auto head = http_request(relay_.port(), "HEAD", "/healthz");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-length"), "3");

  const std::string huge = json{{"text", std::string(20 * 1024, 'a')}, {"version", "v"}, {"os", "o"}}.dump();
  EXPECT_EQ(http_request(relay_.port(), "POST", "/api/feedback", kFromPage, huge).status, 413);
  EXPECT_EQ(http_request(relay_.port(), "GET", "/healthz").status, 200);  // still serving
}

}  // namespace
}  // namespace quon::relay::testing
