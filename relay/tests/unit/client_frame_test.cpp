#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "protocol/client_frame.h"

namespace quon::relay {
namespace {

std::string hello_with(const std::string& members) { return R"({"t":"hello",)" + members + "}"; }

TEST(ClientFrame, DropsWhatIsNotAKnownObject) {
  const char* dropped[] = {
      "",
      "not json",
      "[1,2]",
      "\"hello\"",
      R"({"to":"b"})",                                         // no type
      R"({"t":7})",                                            // type not a string
      R"({"t":"ping"})",                                       // unknown type
      R"({"t":"fwd","cid":"c","data":{}})",                    // no to
      R"({"t":"fwd","to":"b","data":{}})",                     // no cid
      R"({"t":"fwd","to":"b","cid":"c"})",                     // no data
      R"({"t":"fwd","to":"b","cid":"c","data":[1]})",          // data not an object
      R"({"t":"fwd","to":5,"cid":"c","data":{}})",             // to not a string
      R"({"t":"fwd","to":"b","cid":"c","data":{}} trailing)",  // not one JSON value
  };
  for (const char* text : dropped)
    EXPECT_TRUE(std::holds_alternative<Ignored>(read_client_frame(text))) << text;
}

TEST(ClientFrame, ReadsAForwardKeepingChannelAndDataAsSent) {
  const std::string text =
      R"({ "data" : {"t":"move", "n":[1.50, 2e3], "z":"é"}, "cid":"c\/1", "to":"b1", "t":"fwd"})";
  const auto frame = read_client_frame(text);
  const auto* forward = std::get_if<Forward>(&frame);
  ASSERT_NE(forward, nullptr);
  EXPECT_EQ(forward->to, "b1");
  EXPECT_EQ(forward->cid_json, R"("c\/1")");
  EXPECT_EQ(forward->data_json, R"({"t":"move", "n":[1.50, 2e3], "z":"é"})");
}

TEST(ClientFrame, TheLastOfDuplicateMembersCounts) {
  const auto frame = read_client_frame(R"({"t":"ping","t":"fwd","to":"a","to":"b","cid":"c","data":{}})");
  ASSERT_TRUE(std::holds_alternative<Forward>(frame));
  EXPECT_EQ(std::get<Forward>(frame).to, "b");
}

TEST(ClientFrame, ReadsAValidHello) {
  const auto frame =
      read_client_frame(hello_with(R"("id":"u-1","name":"Zoë","office":"AB23CD","nearby":true)"));
  const auto* hello = std::get_if<Hello>(&frame);
  ASSERT_NE(hello, nullptr);
  EXPECT_EQ(hello->id, "u-1");
  EXPECT_EQ(hello->name, "Zoë");
  EXPECT_EQ(hello->office, "AB23CD");
  EXPECT_TRUE(hello->nearby);
}

TEST(ClientFrame, CutsALongNameToSixtyFourCharacters) {
  std::string name(63, 'n');
  name += "\xF0\x9F\x8E\xB2\xF0\x9F\x8E\xB2";  // two dice: the second one falls off
  const auto frame =
      read_client_frame(hello_with(R"("id":"u","office":"ABCD","nearby":false,"name":")" + name + "\""));
  ASSERT_TRUE(std::holds_alternative<Hello>(frame));
  EXPECT_EQ(std::get<Hello>(frame).name, std::string(63, 'n') + "\xF0\x9F\x8E\xB2");
}

TEST(ClientFrame, RefusesABadHello) {
  const std::string longest_id(64, 'i');
  const std::string too_long_id(65, 'i');
  struct Case {
    std::string members;
    bool accepted;
  };
  const Case cases[] = {
      {R"("id":")" + longest_id + R"(","name":"A","office":"ABCD","nearby":false)", true},
      {R"("id":"u","name":"A","office":"ABCDEFGHJK23","nearby":false)", true},  // 12
      {R"("id":"u","name":"","office":"ABCD","nearby":false)", true},
      {R"("id":")" + too_long_id + R"(","name":"A","office":"ABCD","nearby":false)", false},
      {R"("id":"","name":"A","office":"ABCD","nearby":false)", false},
      {R"("id":7,"name":"A","office":"ABCD","nearby":false)", false},
      {R"("name":"A","office":"ABCD","nearby":false)", false},
      {R"("id":"u","office":"ABCD","nearby":false)", false},
      {R"("id":"u","name":"A","office":"ABC","nearby":false)", false},            // 3
      {R"("id":"u","name":"A","office":"ABCDEFGHJK234","nearby":false)", false},  // 13
      {R"("id":"u","name":"A","office":"abcd","nearby":false)", false},
      {R"("id":"u","name":"A","office":"AB-CD","nearby":false)", false},
      {R"("id":"u","name":"A","nearby":false)", false},
      {R"("id":"u","name":"A","office":"ABCD","nearby":"true")", false},
      {R"("id":"u","name":"A","office":"ABCD")", false},
  };
  for (const auto& c : cases) {
    const auto frame = read_client_frame(hello_with(c.members));
    EXPECT_EQ(std::holds_alternative<Hello>(frame), c.accepted) << c.members;
    EXPECT_EQ(std::holds_alternative<HelloRefusal>(frame), !c.accepted) << c.members;
  }
}

}  // namespace
}  // namespace quon::relay
