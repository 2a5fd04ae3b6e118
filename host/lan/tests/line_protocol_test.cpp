#include "lan/line_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/utf8.h"

namespace quon {
namespace {

TEST(FrameLine, TurnsInnerNewlinesIntoSpacesAndEndsWithOne) {
  EXPECT_EQ(frame_line("{\"t\":\"move\"}"), "{\"t\":\"move\"}\n");
  EXPECT_EQ(frame_line("a\nb\n\nc"), "a b  c\n");
  EXPECT_EQ(frame_line("\n"), " \n");
  EXPECT_EQ(frame_line(""), "\n");
}

TEST(Hello, IsACompactJsonObjectLine) {
  EXPECT_EQ(hello_line("18c4f2a91b3"), "{\"hello\":\"18c4f2a91b3\"}\n");
}

TEST(Hello, IsAcceptedOnlyAsAnObjectWithAStringHello) {
  struct Case {
    std::string line;
    std::optional<std::string> peer;
  };
  const std::vector<Case> cases = {
      {"{\"hello\":\"abc\"}", "abc"},
      {"  \t{\"hello\":\"abc\"}\r ", "abc"},
      {"{\"hello\":\"abc\",\"version\":2}", "abc"},
      {"{\"hello\":\"\"}", ""},
      {"{\"hello\":5}", std::nullopt},
      {"{\"hello\":null}", std::nullopt},
      {"{\"hello\":[\"abc\"]}", std::nullopt},
      {"{\"hi\":\"abc\"}", std::nullopt},
      {"[\"hello\",\"abc\"]", std::nullopt},
      {"\"hello\"", std::nullopt},
      {"hello abc", std::nullopt},
      {"{\"hello\":\"abc\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_hello(c.line), c.peer) << c.line;
}

TEST(Utf8, AcceptsWellFormedTextOnly) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"plain ascii", true},
      {"é ß € 𝄞", true},
      {std::string("nul\0inside", 10), true},
      {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF
      {"\xed\x9f\xbf", true},      // U+D7FF, just below the surrogates
      {"\xff", false},
      {"\x80", false},              // lone continuation byte
      {"\xc3", false},              // truncated
      {"\xe2\x82", false},          // truncated
      {"\xc0\xaf", false},          // overlong "/"
      {"\xe0\x80\xaf", false},      // overlong
      {"\xf0\x80\x80\xaf", false},  // overlong
      {"\xed\xa0\x80", false},      // surrogate U+D800
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xc3\x28", false},          // bad continuation
  };
  for (const Case& c : cases)
    EXPECT_EQ(utf8::is_valid(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
}

std::vector<std::string> all_lines(LineSplitter& splitter) {
  std::vector<std::string> lines;
  std::string line;
  while (splitter.next(line) == LineSplitter::Status::Line) lines.push_back(line);
  return lines;
}

TEST(LineSplitter, DropsOnlyACarriageReturnRightBeforeTheNewline) {
  LineSplitter splitter(100);
  splitter.feed("one\r\ntwo\n\n\r\nthree\rfour\n\r\r\n");
  EXPECT_EQ(all_lines(splitter), (std::vector<std::string>{"one", "two", "", "", "three\rfour", "\r"}));
}

TEST(LineSplitter, JoinsALineThatArrivesInPieces) {
  LineSplitter splitter(100);
  std::string line;
  splitter.feed("{\"t\":");
  EXPECT_EQ(splitter.next(line), LineSplitter::Status::NeedMore);
  splitter.feed("\"move\"}\r");
  EXPECT_EQ(splitter.next(line), LineSplitter::Status::NeedMore);
  splitter.feed("\nnext");
  ASSERT_EQ(splitter.next(line), LineSplitter::Status::Line);
  EXPECT_EQ(line, "{\"t\":\"move\"}");
  EXPECT_EQ(splitter.next(line), LineSplitter::Status::NeedMore);
}

TEST(LineSplitter, RefusesALineOverTheLimitWhetherEndedOrNot) {
  std::string line;
  LineSplitter exact(4);
  exact.feed("abcd\n");
  EXPECT_EQ(exact.next(line), LineSplitter::Status::Line);

  LineSplitter ended(4);
  ended.feed("abcde\n");
  EXPECT_EQ(ended.next(line), LineSplitter::Status::TooLong);

  LineSplitter unended(4);
  unended.feed("abcd");
  EXPECT_EQ(unended.next(line), LineSplitter::Status::NeedMore);
  unended.feed("e");
  EXPECT_EQ(unended.next(line), LineSplitter::Status::TooLong);
}

}  // namespace
}  // namespace quon
