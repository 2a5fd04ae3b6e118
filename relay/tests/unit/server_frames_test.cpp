#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "protocol/server_frames.h"

namespace quon::relay {
namespace {

using nlohmann::json;

// What a browser's JSON.parse makes of the frame must be exactly the roster.
TEST(EncodePeersTest, TheFrameParsesBackToTheRoster) {
  const struct {
    const char* label;
    Roster roster;
    json expected;
  } kCases[] = {
      {"empty, no area", {}, {{"t", "peers"}, {"peers", json::array()}}},
      {"one peer with its area",
       {{{"a", "Ann", kOfficeTier}}, "Lyon"},
       {{"t", "peers"}, {"peers", {{{"id", "a"}, {"name", "Ann"}, {"tier", 0}}}}, {"where", "Lyon"}}},
      {"texts that need escapes",
       {{{"q\"uote", "back\\slash\nnew\tline\x01", kCountryTier}, {"é", "名前 😀", kCityTier}}, "Saint-\"É\""},
       {{"t", "peers"},
        {"peers",
         {{{"id", "q\"uote"}, {"name", "back\\slash\nnew\tline\x01"}, {"tier", 3}},
          {{"id", "é"}, {"name", "名前 😀"}, {"tier", 1}}}},
        {"where", "Saint-\"É\""}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const auto encoded = encode_peers(c.roster);
    const auto parsed = json::parse(encoded, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << encoded;
    EXPECT_EQ(parsed, c.expected) << encoded;
  }
}

}  // namespace
}  // namespace quon::relay
