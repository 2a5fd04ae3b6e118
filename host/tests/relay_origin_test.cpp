#include "core/relay_origin.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace quon {
namespace {

struct OriginCase {
  const char* text;
  std::optional<std::string> origin;
};

TEST(RelayOrigin, AcceptsOnlyPlainHttpOrigins) {
  const OriginCase cases[] = {
      {"https://relay.example.org", "https://relay.example.org"},
      {"HTTPS://Relay.Example.ORG/", "https://relay.example.org"},
      {"http://127.0.0.1:8787", "http://127.0.0.1:8787"},
      {"http://[::1]:8787", "http://[::1]:8787"},
      {"https://relay.example.org:65535", "https://relay.example.org:65535"},
      {"", std::nullopt},
      {"relay.example.org", std::nullopt},
      {"wss://relay.example.org", std::nullopt},
      {"ftp://relay.example.org", std::nullopt},
      {"https://", std::nullopt},
      {"https://relay.example.org/ws", std::nullopt},
      {"https://relay.example.org?x=1", std::nullopt},
      {"https://relay.example.org#top", std::nullopt},
      {"https://user:pw@relay.example.org", std::nullopt},
      {"https://relay.example.org:0", std::nullopt},
      {"https://relay.example.org:65536", std::nullopt},
      {"https://relay.example.org:", std::nullopt},
      {"https://relay example.org", std::nullopt},
      {"https://relay.example.org; script-src *", std::nullopt},
      {"https://relay.example.org\" onload=\"x", std::nullopt},
  };
  for (const OriginCase& c : cases) EXPECT_EQ(parse_relay_origin(c.text), c.origin) << c.text;
}

constexpr const char* kBuiltPage =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'; connect-src 'self' quon-app: "
    "ws://127.0.0.1:8787 http://127.0.0.1:8787; img-src 'self' data:\" />\n"
    "<meta name=\"quon-relay-origin\" content=\"http://127.0.0.1:8787\" />\n";

TEST(RelayOrigin, TheEnvironmentOverrideIsUsedOnlyWhenItIsAnOrigin) {
  {
    testing::ScopedEnv unset(kRelayOriginVariable, std::nullopt);
    EXPECT_EQ(relay_origin_override(), std::nullopt);
  }
  {
    testing::ScopedEnv good(kRelayOriginVariable, "https://relay.office.example/");
    EXPECT_EQ(relay_origin_override(), "https://relay.office.example");
  }
  testing::ScopedEnv bad(kRelayOriginVariable, "https://relay.office.example/ws");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(relay_origin_override(), std::nullopt);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("QUON_RELAY_ORIGIN=\"https://relay.office.example/ws\" is not a plain http(s) origin"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("using the built-in relay"), std::string::npos);
}

TEST(RelayOrigin, PointsThePolicyAndTheMetaTagAtTheNewOrigin) {
  EXPECT_EQ(with_relay_origin(kBuiltPage, "https://relay.office.example"),
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'; connect-src 'self' "
            "quon-app: wss://relay.office.example https://relay.office.example; img-src 'self' data:\" />\n"
            "<meta name=\"quon-relay-origin\" content=\"https://relay.office.example\" />\n");
}

TEST(RelayOrigin, LeavesLongerOriginsThatMerelyStartTheSameAlone) {
  const std::string page = std::string(kBuiltPage) + "<p>http://127.0.0.1:87871 ws://127.0.0.1:8787/x</p>";
  const std::string rewritten = with_relay_origin(page, "https://r.example");
  EXPECT_NE(rewritten.find("http://127.0.0.1:87871"), std::string::npos);
  EXPECT_NE(rewritten.find("ws://127.0.0.1:8787/x"), std::string::npos);
}

TEST(RelayOrigin, APageThatNamesNoRelayIsServedAsBuilt) {
  const std::string page = "<meta http-equiv=\"Content-Security-Policy\" content=\"connect-src 'self'\" />";
  EXPECT_EQ(with_relay_origin(page, "https://r.example"), page);
}

}  // namespace
}  // namespace quon
