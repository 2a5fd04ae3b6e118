#include <gtest/gtest.h>

#include "http/client_address.h"

namespace quon::relay {
namespace {

TEST(ClientAddress, TakesTheLastForwardedEntryOnlyBehindATrustedProxy) {
  struct Case {
    const char* socket;
    const char* forwarded_for;
    bool trust_proxy;
    const char* expected;
  };
  const Case cases[] = {
      {"127.0.0.1", "", false, "127.0.0.1"},
      {"127.0.0.1", "203.0.113.9", false, "127.0.0.1"},  // header ignored without the flag
      {"127.0.0.1", "203.0.113.9", true, "203.0.113.9"},
      {"127.0.0.1", "198.51.100.1, 203.0.113.9", true, "203.0.113.9"},  // the proxy's entry
      {"127.0.0.1", "203.0.113.9 ,  2001:db8::1 ", true, "2001:db8::1"},
      {"127.0.0.1", "203.0.113.9, unknown", true, "127.0.0.1"},  // not an address
      {"127.0.0.1", "", true, "127.0.0.1"},
      {"::ffff:192.0.2.7", "", false, "192.0.2.7"},
      {"127.0.0.1", "::ffff:192.0.2.8", true, "192.0.2.8"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(client_address(c.socket, c.forwarded_for, c.trust_proxy), c.expected)
        << c.socket << " / " << c.forwarded_for << " / " << c.trust_proxy;
}

TEST(ClientAddress, NormalizesOnlyIpAddresses) {
  EXPECT_EQ(normalize_address("2001:DB8:0:0::1"), "2001:db8::1");
  EXPECT_EQ(normalize_address("192.0.2.1"), "192.0.2.1");
  EXPECT_EQ(normalize_address("example.org"), "");
  EXPECT_EQ(normalize_address("192.0.2.1:80"), "");
  EXPECT_EQ(normalize_address(""), "");
}

}  // namespace
}  // namespace quon::relay
