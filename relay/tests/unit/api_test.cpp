#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "http/api.h"
#include "support/files.h"
#include "support/sqlite_rows.h"

namespace quon::relay {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using testing::sqlite_rows;
using json = nlohmann::json;

constexpr const char* kPage = "quon-app://main";

const std::string* header(const HttpResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers)
    if (key == name) return &value;
  return nullptr;
}

class HttpApiTest : public ::testing::Test {
 protected:
  // The response the client gets: a write is run first, as the relay's store thread runs it.
  HttpResponse answer(const HttpRequest& request) {
    auto answer = api_.handle(request, now_);
    if (!answer.write) return answer.response;
    return apply_write(*answer.write, store_) ? answer.response : answer.write->failure;
  }
  HttpResponse post(const std::string& path, const std::string& body, const std::string& origin = kPage,
                    const std::string& content_type = "application/json",
                    const std::string& from = "192.0.2.1") {
    return answer({"POST", path, origin, content_type, "", body, from});
  }
  HttpResponse feedback(const json& body) { return post("/api/feedback", body.dump()); }
  HttpResponse get(const std::string& target) { return answer({"GET", target, "", "", "", "", "192.0.2.1"}); }
  std::vector<std::vector<std::string>> rows(const std::string& query) {
    return sqlite_rows(database_path_, query);
  }

  testing::TempDir dir_;
  std::string database_path_ = dir_ / "relay.sqlite";
  Store store_{database_path_};
  RequestLimiter feedback_limiter_{5, 60s};
  RequestLimiter poll_limiter_{10, 6s};
  HttpApi api_{CorsPolicy({kPage}), {feedback_limiter_, poll_limiter_}};
  Clock::time_point now_{};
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
  const std::string thousand_dice = [] {
    std::string s;
    for (int i = 0; i < 1000; ++i) s += "\xF0\x9F\x8E\xB2";
    return s;
  }();
  struct Case {
    std::string body;
    int status;
  };
  const Case cases[] = {
      {json{{"text", thousand_dice}, {"version", "0.0.1"}, {"os", "linux"}}.dump(), 200},
      {json{{"text", " " + std::string(1000, 'a') + " "}, {"version", "v"}, {"os", "o"}}.dump(), 200},
      {json{{"text", std::string(1001, 'a')}, {"version", "0.0.1"}, {"os", "linux"}}.dump(), 400},
      {json{{"text", " \n\t "}, {"version", "0.0.1"}, {"os", "linux"}}.dump(), 400},
      {json{{"text", ""}, {"version", "0.0.1"}, {"os", "linux"}}.dump(), 400},
      {json{{"text", 42}, {"version", "0.0.1"}, {"os", "linux"}}.dump(), 400},
  };
  for (const auto& c : cases) {
    now_ += 1h;  // keep the rate limit out of this
    EXPECT_EQ(post("/api/feedback", c.body).status, c.status) << c.body.substr(0, 60);
  }
  EXPECT_EQ(rows("SELECT COUNT(*) FROM feedback")[0][0], "2");
}

TEST_F(HttpApiTest, RefusesMalformedFeedbackRequests) {
  struct Case {
    std::string body;
    std::string content_type;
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
    now_ += 1h;
    EXPECT_EQ(post("/api/feedback", c.body, kPage, c.content_type).status, c.status) << c.body;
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
  now_ += 60s;
  EXPECT_EQ(feedback(body).status, 200);
}

TEST_F(HttpApiTest, LimitsVotesPerClientApartFromFeedback) {
  const std::string vote = R"({"id":"install-1","vote":"up"})";
  for (int i = 0; i < 10; ++i) ASSERT_EQ(post("/api/poll", vote).status, 200) << i;
  const auto refused = post("/api/poll", vote);
  EXPECT_EQ(refused.status, 429);
  ASSERT_NE(header(refused, "Retry-After"), nullptr);
  EXPECT_EQ(*header(refused, "Retry-After"), "6");
  EXPECT_EQ(feedback({{"text", "still heard"}, {"version", "0.0.1"}, {"os", "linux"}}).status, 200);
  EXPECT_EQ(post("/api/poll", vote, kPage, "application/json", "192.0.2.2").status, 200);
  now_ += 6s;
  EXPECT_EQ(post("/api/poll", vote).status, 200);
  EXPECT_EQ(post("/api/poll", vote).status, 429);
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
  const auto from_page = post("/api/poll", body, kPage);
  EXPECT_EQ(from_page.status, 200);
  ASSERT_NE(header(from_page, "Access-Control-Allow-Origin"), nullptr);
  EXPECT_EQ(*header(from_page, "Access-Control-Allow-Origin"), kPage);

  const auto from_elsewhere = post("/api/poll", body, "https://evil.example");
  EXPECT_EQ(from_elsewhere.status, 403);
  EXPECT_EQ(header(from_elsewhere, "Access-Control-Allow-Origin"), nullptr);

  const auto no_browser = post("/api/poll", body, "");
  EXPECT_EQ(no_browser.status, 200);
  EXPECT_EQ(header(no_browser, "Access-Control-Allow-Origin"), nullptr);
}

TEST_F(HttpApiTest, AnswersPreflightsForThePageOnly) {
  const auto allowed = answer({"OPTIONS", "/api/feedback", kPage, "", "POST", "", ""});
  EXPECT_EQ(allowed.status, 204);
  EXPECT_THAT(allowed.headers,
              ::testing::IsSupersetOf({Pair("Access-Control-Allow-Origin", kPage),
                                       Pair("Access-Control-Allow-Methods", "POST"),
                                       Pair("Access-Control-Allow-Headers", "content-type")}));
  for (const auto& [origin, method] : std::vector<std::pair<std::string, std::string>>{
           {"https://evil.example", "POST"}, {kPage, "DELETE"}, {"", "POST"}}) {
    const auto refused = answer({"OPTIONS", "/api/poll", origin, "", method, "", ""});
    EXPECT_EQ(refused.status, 403) << origin << " " << method;
    EXPECT_EQ(header(refused, "Access-Control-Allow-Origin"), nullptr);
  }
}

TEST_F(HttpApiTest, ServesTheInvitationForValidCodesOnly) {
  const auto page = get("/join/AB23CD");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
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

TEST_F(HttpApiTest, AWriteThatIsNotCommittedIsAnswered503AndNotOk) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(database_path_.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "DROP TABLE feedback; DROP TABLE poll_votes;", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const auto lost = feedback({{"text", "lost"}, {"version", "0.0.1"}, {"os", "linux"}});
  EXPECT_EQ(lost.status, 503);
  ASSERT_NE(header(lost, "Access-Control-Allow-Origin"), nullptr);  // the page may read why
  EXPECT_EQ(post("/api/poll", R"({"id":"i","vote":"up"})").status, 503);
}

TEST(StoreTest, KeepsItsDataAcrossRestarts) {
  testing::TempDir dir;
  const std::string path = dir / "relay.sqlite";
  { Store(path).add_feedback("first", "0.0.1", "linux"); }
  Store(path).add_feedback("second", "0.0.1", "linux");
  EXPECT_THAT(sqlite_rows(path, "SELECT text FROM feedback ORDER BY id"),
              ElementsAre(ElementsAre("first"), ElementsAre("second")));
}

TEST(StoreTest, ReportsAFileItCannotOpen) {
  EXPECT_THROW(Store("/nonexistent-dir/relay.sqlite"), StoreError);
}

}  // namespace
}  // namespace quon::relay
