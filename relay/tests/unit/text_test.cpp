#include <gtest/gtest.h>

#include "protocol/text.h"

namespace quon::relay {
namespace {

TEST(Text, CountsCharactersNotBytes) {
  EXPECT_EQ(character_count(""), 0u);
  EXPECT_EQ(character_count("abc"), 3u);
  EXPECT_EQ(character_count("Zoë"), 3u);
  EXPECT_EQ(character_count("\xF0\x9F\x8E\xB2"), 1u);  // 🎲, four bytes
}

TEST(Text, CutNeverSplitsACharacter) {
  EXPECT_EQ(cut_to_characters("abcdef", 4), "abcd");
  EXPECT_EQ(cut_to_characters("ab", 4), "ab");
  EXPECT_EQ(cut_to_characters("a\xF0\x9F\x8E\xB2"
                              "b",
                              2),
            "a\xF0\x9F\x8E\xB2");
  EXPECT_EQ(cut_to_characters("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
}

TEST(Text, TrimsTheWhiteSpaceThePageTrims) {
  struct Case {
    const char* input;
    const char* trimmed;
  };
  const Case cases[] = {
      {"  hello \n", "hello"},
      {"\t\r\n", ""},
      {"\xC2\xA0hi\xC2\xA0", "hi"},                // no-break spaces
      {"\xE3\x80\x80hi\xE2\x80\x83", "hi"},        // ideographic space, em space
      {"\xEF\xBB\xBFhi", "hi"},                    // byte order mark
      {"a b", "a b"},                              // inner spaces stay
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // letters that share lead bytes stay
  };
  for (const auto& c : cases) EXPECT_EQ(trim_whitespace(c.input), c.trimmed) << c.input;
}

TEST(Text, TellsWellFormedUtf8) {
  for (const char* good : {"", "plain", "Zo\xC3\xAB", "\xE2\x82\xAC", "\xF0\x9F\x8E\xB2", "\xF4\x8F\xBF\xBF"})
    EXPECT_TRUE(is_valid_utf8(good)) << good;
  for (const char* bad :
       {"\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "ab\x80", "\xE2\x82"})
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
}

}  // namespace
}  // namespace quon::relay
