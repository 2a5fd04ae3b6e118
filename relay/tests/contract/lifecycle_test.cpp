// Start-up, TLS and shutdown of the real relay.
#include <gmock/gmock.h>

#include "contract/helpers.h"
#include "support/sqlite_rows.h"

namespace quon::relay::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(Lifecycle, CreatesItsDatabaseWithTheTablesOnFirstStart) {
  RelayProcess relay;
  EXPECT_THAT(
      sqlite_rows(relay.database_path(), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
      ElementsAre(ElementsAre("feedback"), ElementsAre("poll_votes")));
}

TEST(Lifecycle, SaysGoodbyeToClientsAndExitsCleanlyOnSigterm) {
  RelayProcess relay;
  Player a(relay, "a", "OFFICE1");
  WsClient silent(relay.port());  // connected, no hello yet
  EXPECT_EQ(relay.terminate(), 0);
  ASSERT_TRUE(a.ws->wait_for_close());
  EXPECT_EQ(a.ws->close_code(), 1001);
  EXPECT_TRUE(silent.wait_for_close());
  EXPECT_THAT(relay.log(), HasSubstr("stopped"));
}

TEST(Lifecycle, RefusesToStartOnBadArgumentsOrFiles) {
  TempDir dir;
  write_file(dir / "bad-map.json", "{ nope");
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* says;
  } cases[] = {
      {{"--listen", "nonsense"}, 2, "--listen wants HOST:PORT"},
      {{"--bogus"}, 2, "unknown option --bogus"},
      {{"--listen", "127.0.0.1:0", "--db", dir / "missing-dir/x.sqlite"}, 1, "cannot open database"},
      {{"--listen", "127.0.0.1:0", "--db", dir / "r.sqlite", "--geo-map", dir / "bad-map.json"},
       1,
       "is not a JSON object"},
      {{"--listen", "127.0.0.1:0", "--db", dir / "r.sqlite", "--tls-cert", dir / "none.pem", "--tls-key",
        dir / "none.pem"},
       1,
       "cannot start"},
  };
  for (const auto& c : cases) {
    const auto result = run_relay(c.arguments);
    EXPECT_EQ(result.status, c.status) << c.says;
    EXPECT_THAT(result.output, HasSubstr(c.says));
  }
  const auto help = run_relay({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.output, HasSubstr("--trust-proxy"));
}

TEST(Lifecycle, ServesWssAndHttpsWithACertificate) {
  TempDir dir;
  const std::string cert = dir / "cert.pem";
  const std::string key = dir / "key.pem";
  const std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -keyout " + key + " -out " +
      cert + " 2>/dev/null";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "openssl is not available";

  RelayProcess relay({"--tls-cert", cert, "--tls-key", key});
  EXPECT_EQ(http_request(relay.port(), "GET", "/healthz", {}, {}, true).status, 200);
  Player a(relay, "a", "OFFICE1", false, {"127.0.0.1", {}, true});
  Player b(relay, "b", "OFFICE1", false, {"127.0.0.1", {}, true});
  a.ws->send(fwd("b", {{"t", "over tls"}}));
  const auto got = b.ws->next_of_type("fwd");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ((*got)["data"]["t"], "over tls");
}

}  // namespace
}  // namespace quon::relay::testing
