#include "ws_frames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quon::bench {
namespace {

using ::testing::ElementsAre;

// An unmasked frame as the relay sends it, with the shortest length field that fits.
std::string server_frame(unsigned char first_byte, const std::string& payload) {
  std::string frame(1, char(first_byte));
  const std::uint64_t size = payload.size();
  if (size < 126) {
    frame += char(size);
  } else if (size < 65536) {
    frame += char(126);
    for (int shift = 8; shift >= 0; shift -= 8) frame += char(size >> shift);
  } else {
    frame += char(127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += char(size >> shift);
  }
  return frame + payload;
}

// Feeds `bytes` in reads of `read_size`, taking whole frames off the front after each read as
// the load clients do; returns "opcode:payload" for each frame.
std::vector<std::string> read_in_pieces(const std::string& bytes, std::size_t read_size) {
  std::vector<std::string> frames;
  std::string buffer;
  for (std::size_t offset = 0; offset < bytes.size(); offset += read_size) {
    buffer += bytes.substr(offset, read_size);
    std::size_t at = 0;
    while (const auto frame = next_server_frame(buffer, at))
      frames.push_back(std::to_string(frame->opcode) + ":" + std::string(frame->payload));
    buffer.erase(0, at);
  }
  EXPECT_EQ(buffer, "") << "bytes left over after the last read";
  return frames;
}

TEST(ServerFrames, EveryLengthFieldSurvivesAnySplitAcrossReads) {
  const std::string short_text(125, 's'), medium_text(300, 'm'), long_text(65536, 'l');
  const std::string stream = server_frame(0x81, short_text) + server_frame(0x89, "") +
                             server_frame(0x81, medium_text) + server_frame(0x81, long_text) +
                             server_frame(0x88, "\x03\xe8");
  for (const std::size_t read_size : {std::size_t{1}, std::size_t{3}, std::size_t{127}, stream.size()}) {
    SCOPED_TRACE("reads of " + std::to_string(read_size) + " bytes");
    EXPECT_THAT(read_in_pieces(stream, read_size),
                ElementsAre("1:" + short_text, "9:", "1:" + medium_text, "1:" + long_text, "8:\x03\xe8"));
  }
}

TEST(ServerFrames, IncompleteFramesLeaveThePositionAlone) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"one byte", std::string("\x81", 1)},
      {"16-bit length cut short", std::string("\x81\x7e\x01", 3)},
      {"64-bit length cut short", std::string("\x81\x7f\0\0\0\0\0", 7)},
      {"payload cut short", server_frame(0x81, "hello").substr(0, 6)},
      // A length near 2^64 must not wrap round to look like a frame that has arrived.
      {"absurd 64-bit length", std::string("\x81\x7f\xff\xff\xff\xff\xff\xff\xff\xff", 10) + "abc"},
      {"64-bit length with high bytes set", std::string("\x81\x7f\x01\0\0\0\0\0\0\x03", 10) + "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t at = 0;
    EXPECT_FALSE(next_server_frame(c.bytes, at).has_value());
    EXPECT_EQ(at, 0u);
  }
}

}  // namespace
}  // namespace quon::bench
