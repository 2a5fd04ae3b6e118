#include <gtest/gtest.h>

#include "cli/options.h"

namespace quon::relay {
namespace {

RelayOptions parsed(std::vector<std::string> arguments) {
  auto result = parse_options(arguments);
  if (auto* error = std::get_if<OptionsError>(&result)) ADD_FAILURE() << error->message;
  if (!std::holds_alternative<RelayOptions>(result)) return {};
  return std::get<RelayOptions>(result);
}

std::string error_of(std::vector<std::string> arguments) {
  auto result = parse_options(arguments);
  auto* error = std::get_if<OptionsError>(&result);
  return error ? error->message : "(no error)";
}

TEST(Options, DefaultsServeThePageOnLoopback) {
  const auto options = parsed({});
  EXPECT_EQ(options.listen_host, "127.0.0.1");
  EXPECT_EQ(options.listen_port, 8787);
  EXPECT_FALSE(options.trust_proxy);
  EXPECT_FALSE(options.tls_cert_path.has_value());
  EXPECT_EQ(options.allowed_origins, std::vector<std::string>{"quon-app://main"});
}

TEST(Options, ReadsEveryFlag) {
  const auto options = parsed({"--listen",
                               "[::1]:0",
                               "--db",
                               "/d/r.sqlite",
                               "--tls-cert",
                               "c.pem",
                               "--tls-key",
                               "k.pem",
                               "--geo-db",
                               "g.mmdb",
                               "--geo-map",
                               "m.json",
                               "--trust-proxy",
                               "--allow-origin",
                               "http://a",
                               "--allow-origin",
                               "http://b",
                               "--frame-rate",
                               "7",
                               "--frame-burst",
                               "30",
                               "--max-connections",
                               "500",
                               "--max-per-address",
                               "4",
                               "--max-nearby",
                               "9"});
  EXPECT_EQ(options.listen_host, "::1");
  EXPECT_EQ(options.listen_port, 0);
  EXPECT_EQ(options.database_path, "/d/r.sqlite");
  EXPECT_EQ(options.tls_cert_path, "c.pem");
  EXPECT_EQ(options.tls_key_path, "k.pem");
  EXPECT_EQ(options.geo_database_path, "g.mmdb");
  EXPECT_EQ(options.geo_map_path, "m.json");
  EXPECT_TRUE(options.trust_proxy);
  EXPECT_EQ(options.allowed_origins, (std::vector<std::string>{"http://a", "http://b"}));
  EXPECT_EQ(options.frame_budget.frames_per_second, 7);
  EXPECT_EQ(options.frame_budget.burst, 30);
  EXPECT_EQ(options.frame_budget.max_throttled_in_a_row, 30u);
  EXPECT_EQ(options.max_connections, 500u);
  EXPECT_EQ(options.max_per_address, 4u);
  EXPECT_EQ(options.max_nearby_peers, 9u);
}

TEST(Options, ListenAcceptsLocalhostAndAddresses) {
  EXPECT_EQ(parsed({"--listen", "localhost:9000"}).listen_host, "127.0.0.1");
  EXPECT_EQ(parsed({"--listen", "0.0.0.0:443"}).listen_port, 443);
}

TEST(Options, RefusesWhatItCannotUse) {
  EXPECT_EQ(error_of({"--listen", "8787"}), "--listen wants HOST:PORT");
  EXPECT_EQ(error_of({"--listen", "relay.example:80"}), "--listen: not an IP address: relay.example");
  EXPECT_EQ(error_of({"--listen", "127.0.0.1:65536"}), "--listen: bad port in 127.0.0.1:65536");
  EXPECT_EQ(error_of({"--listen", "127.0.0.1:"}), "--listen: bad port in 127.0.0.1:");
  EXPECT_EQ(error_of({"--db"}), "--db needs a value");
  EXPECT_EQ(error_of({"--verbose"}), "unknown option --verbose");
  EXPECT_EQ(error_of({"--tls-cert", "c.pem"}), "--tls-cert and --tls-key go together");
  EXPECT_EQ(error_of({"--frame-rate", "0"}), "--frame-rate wants a whole number from 1");
  EXPECT_EQ(error_of({"--max-connections", "0"}), "--max-connections wants a whole number from 1");
  EXPECT_EQ(error_of({"--max-per-address", "-1"}), "--max-per-address wants a whole number from 1");
  EXPECT_EQ(error_of({"--max-nearby", "many"}), "--max-nearby wants a whole number from 1");
}

TEST(Options, RedisUrlsAndNodeIds) {
  struct Case {
    const char* url;
    std::optional<RedisAddress> expected;
  };
  const Case cases[] = {
      {"redis://127.0.0.1:6380", RedisAddress{"127.0.0.1", 6380, 0}},
      {"redis://redis.internal:7000/3", RedisAddress{"redis.internal", 7000, 3}},
      {"redis://localhost", RedisAddress{"localhost", 6379, 0}},
      {"redis://[::1]:6390/1", RedisAddress{"::1", 6390, 1}},
      {"http://127.0.0.1:6379", std::nullopt},
      {"redis://", std::nullopt},
      {"redis://127.0.0.1:0", std::nullopt},
      {"redis://127.0.0.1:65536", std::nullopt},
      {"redis://127.0.0.1:6379/x", std::nullopt},
      {"redis://user:secret@host:6379", std::nullopt},
      {"redis://[::1:6379", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_redis_url(c.url), c.expected) << c.url;

  EXPECT_EQ(parsed({"--redis", "redis://10.0.0.5:6379/2", "--node-id", "eu-1.a_b"}).redis,
            (RedisAddress{"10.0.0.5", 6379, 2}));
  EXPECT_EQ(parsed({"--node-id", "eu-1.a_b"}).node_id, "eu-1.a_b");
  EXPECT_FALSE(parsed({}).redis.has_value());
  EXPECT_EQ(error_of({"--redis", "127.0.0.1:6379"}), "--redis wants redis://HOST:PORT[/DB]");
  for (const std::string& id : std::vector<std::string>{"", "two words", "a{b}", std::string(65, 'n')})
    EXPECT_EQ(error_of({"--node-id", id}), "--node-id wants 1-64 of A-Z a-z 0-9 . _ -") << id;
}

TEST(Options, HelpWinsAndDocumentsEveryFlag) {
  EXPECT_TRUE(std::holds_alternative<ShowHelp>(parse_options({"--db", "x", "--help"})));
  for (const char* flag : {"--listen", "--db", "--tls-cert", "--tls-key", "--geo-db", "--geo-map",
                           "--trust-proxy", "--allow-origin", "--frame-rate", "--frame-burst",
                           "--max-connections", "--max-per-address", "--max-nearby", "--redis", "--node-id"})
    EXPECT_NE(usage_text().find(flag), std::string::npos) << flag;
}

}  // namespace
}  // namespace quon::relay
