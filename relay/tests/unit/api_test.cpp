#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "http/api.hpp"
#include "support/sqlite_rows.hpp"
#include "support/temp_dir.hpp"

namespace quon::relay {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using testing::sqliteRows;
using json = nlohmann::json;

constexpr const char* kPage = "quon-app://main";

const std::string* header(const HttpResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers)
    if (key == name) return &value;
  return nullptr;
}

class HttpApiTest : public ::testing::Test {
 protected:
  HttpResponse post(const std::string& path, const std::string& body, const std::string& origin = kPage,
                    const std::string& contentType = "application/json") {
    return api.handle({"POST", path, origin, contentType, "", body, "192.0.2.1"}, now);
  }
  HttpResponse feedback(const json& body) { return post("/api/feedback", body.dump()); }
  HttpResponse get(const std::string& target) {
    return api.handle({"GET", target, "", "", "", "", "192.0.2.1"}, now);
  }
  std::vector<std::vector<std::string>> rows(const std::string& query) {
    return sqliteRows(databasePath, query);
  }

  testing::TempDir dir;
  std::string databasePath = dir / "relay.sqlite";
  Store store{databasePath};
  RequestLimiter limiter{5, 60s};
  HttpApi api{store, CorsPolicy({kPage}), limiter};
  Clock::time_point now{};
};

TEST_F(HttpApiTest, StoresTrimmedFeedbackWithItsVersionAndOs) {
  const auto response = feedback({{"text", "  Great game!\n"}, {"version", "0.0.1"}, {"os", "linux"}});
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(json::parse(response.body), (json{{"ok", true}}));
  EXPECT_THAT(rows("SELECT text, version, os FROM feedback"),
              ElementsAre(ElementsAre("Great game!", "0.0.1", "linux")));
}

TEST_F(HttpApiTest, FeedbackTextIsStoredAsDataNotAsSql) {
  const std::string text = "x'); DROP TABLE feedback; --";
  EXPECT_EQ(feedback({{"text", text}, {"version", "0.0.1"}, {"os", "linux"}}).status, 200);
  EXPECT_THAT(rows("SELECT text FROM feedback"), ElementsAre(ElementsAre(text)));
}

TEST_F(HttpApiTest, RefusesFeedbackThatIsNotOneToAThousandCharacters) {
  const std::string thousandDice = [] {
    std::string s;
    for (int i = 0; i < 1000; ++i) s += "\xF0\x9F\x8E\xB2";
    return s;
  }();
  struct Case {
    std::string body;
    int status;
  };
  const Case cases[] = {
      {json{{"text", thousandDice}, {"version", "0.0.1"}, {"os", "linux"}}.dump(), 200},
      {json{{"text", " " + std::string(1000, 'a') + " "}, {"version", "v"}, {"os", "o"}}.dump(), 200},
      {json{{"text", std::string(1001, 'a')}, {"version", "0.0.1"}, {"os", "linux"}}.dump(), 400},
      {json{{"text", " \n\t "}, {"version", "0.0.1"}, {"os", "linux"}}.dump(), 400},
      {json{{"text", ""}, {"version", "0.0.1"}, {"os", "linux"}}.dump(), 400},
      {json{{"text", 42}, {"version", "0.0.1"}, {"os", "linux"}}.dump(), 400},
  };
  for (const auto& c : cases) {
    now += 1h;  // keep the rate limit out of this
    EXPECT_EQ(post("/api/feedback", c.body).status, c.status) << c.body.substr(0, 60);
  }
  EXPECT_EQ(rows("SELECT COUNT(*) FROM feedback")[0][0], "2");
}

TEST_F(HttpApiTest, RefusesMalformedFeedbackRequests) {
  struct Case {
    std::string body;
    std::string contentType;
    int status;
  };
  const Case cases[] = {
      {"{not json", "application/json", 400},
      {"[\"text\"]", "application/json", 400},
      {R"({"text":"hello"})", "application/json", 400},  // no version or os
      {R"({"text":"hello","version":"0.0.1","os":7})", "application/json", 400},
      {R"({"text":"hello","version":")" + std::string(65, 'v') + R"(","os":"linux"})", "application/json",
       400},
      {R"({"text":"hello","version":"0.0.1","os":"linux"})", "text/plain", 415},
      {R"({"text":"hello","version":"0.0.1","os":"linux"})", "Application/JSON; charset=utf-8", 200},
  };
  for (const auto& c : cases) {
    now += 1h;
    EXPECT_EQ(post("/api/feedback", c.body, kPage, c.contentType).status, c.status) << c.body;
  }
}

TEST_F(HttpApiTest, LimitsFeedbackPerClient) {
  const json body{{"text", "again"}, {"version", "0.0.1"}, {"os", "linux"}};
  for (int i = 0; i < 5; ++i) ASSERT_EQ(feedback(body).status, 200) << i;
  const auto refused = feedback(body);
  EXPECT_EQ(refused.status, 429);
  ASSERT_NE(header(refused, "Retry-After"), nullptr);
  EXPECT_EQ(*header(refused, "Retry-After"), "60");
  ASSERT_NE(header(refused, "Access-Control-Allow-Origin"), nullptr);  // the page reads 429
  EXPECT_EQ(rows("SELECT COUNT(*) FROM feedback")[0][0], "5");
  now += 60s;
  EXPECT_EQ(feedback(body).status, 200);
}

TEST_F(HttpApiTest, KeepsOneVotePerInstallationTheLatest) {
  EXPECT_EQ(post("/api/poll", R"({"id":"install-1","vote":"up"})").status, 200);
  EXPECT_EQ(post("/api/poll", R"({"id":"install-2","vote":"up"})").status, 200);
  EXPECT_EQ(post("/api/poll", R"({"id":"install-1","vote":"down"})").status, 200);
  EXPECT_THAT(rows("SELECT install_id, vote FROM poll_votes ORDER BY install_id"),
              ElementsAre(ElementsAre("install-1", "down"), ElementsAre("install-2", "up")));
}

TEST_F(HttpApiTest, RefusesBadVotes) {
  for (const char* body : {R"({"id":"i","vote":"maybe"})", R"({"id":"i","vote":true})",
                           R"({"id":"","vote":"up"})", R"({"vote":"up"})", R"({"id":"i"})", R"("up")"})
    EXPECT_EQ(post("/api/poll", body).status, 400) << body;
  EXPECT_THAT(rows("SELECT * FROM poll_votes"), IsEmpty());
}

TEST_F(HttpApiTest, AdmitsOnlyThePagesOriginFromBrowsers) {
  const std::string body = R"({"id":"i","vote":"up"})";
  const auto fromPage = post("/api/poll", body, kPage);
  EXPECT_EQ(fromPage.status, 200);
  ASSERT_NE(header(fromPage, "Access-Control-Allow-Origin"), nullptr);
  EXPECT_EQ(*header(fromPage, "Access-Control-Allow-Origin"), kPage);

  const auto fromElsewhere = post("/api/poll", body, "https://evil.example");
  EXPECT_EQ(fromElsewhere.status, 403);
  EXPECT_EQ(header(fromElsewhere, "Access-Control-Allow-Origin"), nullptr);

  const auto noBrowser = post("/api/poll", body, "");
  EXPECT_EQ(noBrowser.status, 200);
  EXPECT_EQ(header(noBrowser, "Access-Control-Allow-Origin"), nullptr);
}

TEST_F(HttpApiTest, AnswersPreflightsForThePageOnly) {
  const auto allowed = api.handle({"OPTIONS", "/api/feedback", kPage, "", "POST", "", ""}, now);
  EXPECT_EQ(allowed.status, 204);
  EXPECT_THAT(allowed.headers,
              ::testing::IsSupersetOf({Pair("Access-Control-Allow-Origin", kPage),
                                       Pair("Access-Control-Allow-Methods", "POST"),
                                       Pair("Access-Control-Allow-Headers", "content-type")}));
  for (const auto& [origin, method] : std::vector<std::pair<std::string, std::string>>{
           {"https://evil.example", "POST"}, {kPage, "DELETE"}, {"", "POST"}}) {
    const auto refused = api.handle({"OPTIONS", "/api/poll", origin, "", method, "", ""}, now);
    EXPECT_EQ(refused.status, 403) << origin << " " << method;
    EXPECT_EQ(header(refused, "Access-Control-Allow-Origin"), nullptr);
  }
}

TEST_F(HttpApiTest, ServesTheInvitationForValidCodesOnly) {
  const auto page = get("/join/AB23CD");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
  EXPECT_THAT(page.body, HasSubstr("href=\"quon://join/AB23CD\""));
  EXPECT_THAT(page.body, HasSubstr("<button id=\"copy\""));
  EXPECT_THAT(get("/join/ab23cd/?ref=mail").body, HasSubstr("quon://join/AB23CD"));

  for (const char* target : {"/join/ABC", "/join/ABCDEFGHJK234", "/join/AB-CD", "/join/", "/join/ABCD/x",
                             "/join/%3Cscript%3E", "/nothing"})
    EXPECT_EQ(get(target).status, 404) << target;
}

TEST_F(HttpApiTest, AnswersHealthAndWrongMethods) {
  EXPECT_EQ(get("/healthz").status, 200);
  const auto wrong = get("/api/feedback");
  EXPECT_EQ(wrong.status, 405);
  ASSERT_NE(header(wrong, "Allow"), nullptr);
  EXPECT_EQ(*header(wrong, "Allow"), "POST, OPTIONS");
  EXPECT_EQ(post("/healthz", "").status, 405);
}

TEST(StoreTest, KeepsItsDataAcrossRestarts) {
  testing::TempDir dir;
  const std::string path = dir / "relay.sqlite";
  { Store(path).addFeedback("first", "0.0.1", "linux"); }
  Store(path).addFeedback("second", "0.0.1", "linux");
  EXPECT_THAT(sqliteRows(path, "SELECT text FROM feedback ORDER BY id"),
              ElementsAre(ElementsAre("first"), ElementsAre("second")));
}

TEST(StoreTest, ReportsAFileItCannotOpen) {
  EXPECT_THROW(Store("/nonexistent-dir/relay.sqlite"), StoreError);
}

}  // namespace
}  // namespace quon::relay
