#include <gtest/gtest.h>

#include "protocol/json_scan.h"

namespace quon::relay {
namespace {

TEST(JsonScan, AcceptsExactlyOneWellFormedObject) {
  const char* good[] = {
      "{}",
      " {\"a\" : 1 } \n",
      R"({"n":[-0, 0.5, 1e10, 2E-3, -12.25e+2], "s":"\" \\ \/ \b \f \n \r \t \u20AC", "o":{"x":[]}})",
      R"({"t":true,"f":false,"z":null,"e":"","u":"\ud83c\udfb2"})",
      "{\"emoji\":\"\xF0\x9F\x8E\xB2\"}",
  };
  for (const char* text : good) EXPECT_TRUE(scan_json_object(text).has_value()) << text;

  const char* bad[] = {
      "",
      "[]",
      "\"s\"",
      "1",
      "{",
      "{}}",
      "{} {}",
      "{\"a\":}",
      "{\"a\" 1}",
      "{a:1}",
      "{\"a\":1,}",
      "{\"a\":[1,]}",
      "{\"a\":01}",
      "{\"a\":1.}",
      "{\"a\":.5}",
      "{\"a\":-}",
      "{\"a\":1e}",
      "{\"a\":+1}",
      "{\"a\":tru}",
      "{\"a\":nul}",
      "{\"a\":True}",
      "{\"a\":\"\\x\"}",
      "{\"a\":\"\\u12G4\"}",
      "{\"a\":\"unterminated}",
      "{\"a\":\"tab\there\"}",
      "{\"a\":NaN}",
      "{'a':1}",
  };
  for (const char* text : bad) EXPECT_FALSE(scan_json_object(text).has_value()) << text;
}

TEST(JsonScan, LimitsNesting) {
  auto nested = [](int depth) {
    std::string text = "{\"a\":";
    for (int i = 0; i < depth; ++i) text += "[";
    for (int i = 0; i < depth; ++i) text += "]";
    return text + "}";
  };
  EXPECT_TRUE(scan_json_object(nested(63)).has_value());
  EXPECT_FALSE(scan_json_object(nested(64)).has_value());
  EXPECT_FALSE(scan_json_object(nested(10000)).has_value());
}

TEST(JsonScan, KeepsMemberValuesAsWritten) {
  const auto members = scan_json_object(R"({"a": [1, 2] ,"b":{"c":"d"},"a":"again"})");
  ASSERT_TRUE(members.has_value());
  ASSERT_EQ(members->size(), 3u);
  EXPECT_EQ((*members)[0].value, "[1, 2]");
  EXPECT_EQ(member_value(*members, "b"), R"({"c":"d"})");
  EXPECT_EQ(member_value(*members, "a"), R"("again")");
  EXPECT_EQ(member_value(*members, "z"), std::nullopt);
}

TEST(JsonScan, ReadsAndWritesStringTokens) {
  EXPECT_EQ(json_string_value(R"("plain")"), "plain");
  EXPECT_EQ(json_string_value(R"("a\"b\\c\/d\n")"), "a\"b\\c/d\n");
  EXPECT_EQ(json_string_value(R"("\u00e9\u20ac")"), "\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(json_string_value(R"("\ud83c\udfb2")"), "\xF0\x9F\x8E\xB2");
  EXPECT_EQ(json_string_value(R"("\ud83c")"), "\xEF\xBF\xBD");  // lone surrogate
  EXPECT_EQ(json_string_value("42"), std::nullopt);
  EXPECT_EQ(json_string_value(R"("open)"), std::nullopt);

  EXPECT_EQ(json_quoted("id-1"), R"("id-1")");
  EXPECT_EQ(json_quoted("a\"b\\c\n\x01"), R"("a\"b\\c\u000a\u0001")");
  EXPECT_EQ(json_string_value(json_quoted("Zo\xC3\xAB \"x\"\t")), "Zo\xC3\xAB \"x\"\t");
}

}  // namespace
}  // namespace quon::relay
