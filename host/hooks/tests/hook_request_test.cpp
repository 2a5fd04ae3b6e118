#include "hooks/hook_request.h"

#include <gtest/gtest.h>

#include "core/utf8.h"

namespace quon {
namespace {

using hookserver::parse;
using hookserver::query_param;

TEST(QueryParam, FirstPieceWithTheKeyAndAnEqualsSignWins) {
  struct Case {
    std::string_view query, key;
    std::optional<std::string_view> value;
  };
  const Case cases[] = {
      {"src=claude&tag=quon-games", "src", "claude"},
      {"a=1&src=first&src=second", "src", "first"},
      {"src=&src=later", "src", ""},
      {"xsrc=1&srcx=2", "src", std::nullopt},
      {"src&src", "src", std::nullopt},
      {"", "src", std::nullopt},
      {"src=a%26b&x", "src", "a%26b"},
      {"k=a=b", "k", "a=b"},
  };
  for (const Case& c : cases) EXPECT_EQ(query_param(c.query, c.key), c.value) << c.query;
}

TEST(Parse, RefusesEverythingWhenTheExpectedTokenIsEmpty) {
  EXPECT_FALSE(parse("POST /agent/busy?src=claude&k= HTTP/1.1\r\nHost: localhost\r\n\r\n", ""));
}

TEST(Parse, NeedsAFirstLineWithMethodAndTarget) {
  for (std::string_view request : {"", "\r\n", "POST\r\nHost: localhost\r\n", "   \n"}) {
    EXPECT_FALSE(parse(request, "0123456789abcdef")) << request;
  }
}

TEST(Parse, SplitsTheRequestLineAtAnyWhiteSpace) {
  auto report =
      parse("POST\t/agent/idle?k=0123456789abcdef\xC2\xA0HTTP/1.1\nHost:localhost\n", "0123456789abcdef");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->state, "idle");
  EXPECT_EQ(report->source, "agent");
}

TEST(Utf8, LossyReplacesEachIllFormedSubpartOnce) {
  struct Case {
    std::string_view bytes, text;
  };
  const Case cases[] = {
      {"plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB2", "plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB2"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                                              // truncated: one replacement
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"\xE2\x82"
       "A",
       "\xEF\xBF\xBD"
       "A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8::lossy(c.bytes), c.text);
    EXPECT_TRUE(utf8::is_valid(utf8::lossy(c.bytes)));
  }
  EXPECT_FALSE(utf8::is_valid("\xE2\x82"));
}

TEST(Utf8, TrimRemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(utf8::trim(" \t\xC2\xA0token value\xE3\x80\x80\r\n"), "token value");
  EXPECT_EQ(utf8::trim("\xFF x \xFF"), "\xFF x \xFF");
  EXPECT_EQ(utf8::trim(" \n "), "");
}

}  // namespace
}  // namespace quon
