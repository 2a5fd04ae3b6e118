#include <gtest/gtest.h>

#include "cli/options.hpp"

namespace quon::relay {
namespace {

RelayOptions parsed(std::vector<std::string> arguments) {
  auto result = parseOptions(arguments);
  if (auto* error = std::get_if<OptionsError>(&result)) ADD_FAILURE() << error->message;
  if (!std::holds_alternative<RelayOptions>(result)) return {};
  return std::get<RelayOptions>(result);
}

std::string errorOf(std::vector<std::string> arguments) {
  auto result = parseOptions(arguments);
  auto* error = std::get_if<OptionsError>(&result);
  return error ? error->message : "(no error)";
}

TEST(Options, DefaultsServeThePageOnLoopback) {
  const auto options = parsed({});
  EXPECT_EQ(options.listenHost, "127.0.0.1");
  EXPECT_EQ(options.listenPort, 8787);
  EXPECT_FALSE(options.trustProxy);
  EXPECT_FALSE(options.tlsCertPath.has_value());
  EXPECT_EQ(options.allowedOrigins, std::vector<std::string>{"quon-app://main"});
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
                               "30"});
  EXPECT_EQ(options.listenHost, "::1");
  EXPECT_EQ(options.listenPort, 0);
  EXPECT_EQ(options.databasePath, "/d/r.sqlite");
  EXPECT_EQ(options.tlsCertPath, "c.pem");
  EXPECT_EQ(options.tlsKeyPath, "k.pem");
  EXPECT_EQ(options.geoDatabasePath, "g.mmdb");
  EXPECT_EQ(options.geoMapPath, "m.json");
  EXPECT_TRUE(options.trustProxy);
  EXPECT_EQ(options.allowedOrigins, (std::vector<std::string>{"http://a", "http://b"}));
  EXPECT_EQ(options.frameBudget.framesPerSecond, 7);
  EXPECT_EQ(options.frameBudget.burst, 30);
  EXPECT_EQ(options.frameBudget.maxThrottledInARow, 30u);
}

TEST(Options, ListenAcceptsLocalhostAndAddresses) {
  EXPECT_EQ(parsed({"--listen", "localhost:9000"}).listenHost, "127.0.0.1");
  EXPECT_EQ(parsed({"--listen", "0.0.0.0:443"}).listenPort, 443);
}

TEST(Options, RefusesWhatItCannotUse) {
  EXPECT_EQ(errorOf({"--listen", "8787"}), "--listen wants HOST:PORT");
  EXPECT_EQ(errorOf({"--listen", "relay.example:80"}), "--listen: not an IP address: relay.example");
  EXPECT_EQ(errorOf({"--listen", "127.0.0.1:65536"}), "--listen: bad port in 127.0.0.1:65536");
  EXPECT_EQ(errorOf({"--listen", "127.0.0.1:"}), "--listen: bad port in 127.0.0.1:");
  EXPECT_EQ(errorOf({"--db"}), "--db needs a value");
  EXPECT_EQ(errorOf({"--verbose"}), "unknown option --verbose");
  EXPECT_EQ(errorOf({"--tls-cert", "c.pem"}), "--tls-cert and --tls-key go together");
  EXPECT_EQ(errorOf({"--frame-rate", "0"}), "--frame-rate wants a whole number from 1");
}

TEST(Options, HelpWinsAndDocumentsEveryFlag) {
  EXPECT_TRUE(std::holds_alternative<ShowHelp>(parseOptions({"--db", "x", "--help"})));
  for (const char* flag : {"--listen", "--db", "--tls-cert", "--tls-key", "--geo-db", "--geo-map",
                           "--trust-proxy", "--allow-origin", "--frame-rate", "--frame-burst"})
    EXPECT_NE(usageText().find(flag), std::string::npos) << flag;
}

}  // namespace
}  // namespace quon::relay
