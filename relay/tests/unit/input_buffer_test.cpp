#include "ws/input_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace quon::relay {
namespace {

constexpr std::size_t kChunk = 4096;

// A client trickling in one 16 KiB frame, a chunk per read, never finishing it.
TEST(InputBuffer, AnUnfinishedFrameCostsItsSizePlusOneChunk) {
  InputBuffer buffer(kChunk);
  const std::size_t frame = 16 * 1024 + 14;
  std::size_t held = 0;
  while (held < frame) {
    auto room = buffer.prepare();
    ASSERT_GE(room.size(), kChunk);
    const std::size_t n = std::min(kChunk, frame - held);
    std::fill_n(room.begin(), n, 'x');
    buffer.commit(n);
    held += n;
    EXPECT_LE(buffer.capacity(), held + kChunk);
  }
  EXPECT_EQ(buffer.held().size(), frame);
}

TEST(InputBuffer, KeepsTheRestInOrderAndShrinksOnceEmpty) {
  InputBuffer buffer(kChunk);
  buffer.append("early bytes");
  auto room = buffer.prepare();
  const std::string more(2 * kChunk, 'y');
  ASSERT_GE(room.size(), kChunk);
  std::copy_n(more.begin(), kChunk, room.begin());
  buffer.commit(kChunk);
  buffer.consume(6);
  EXPECT_EQ(std::string(buffer.held().data(), 5), "bytes");
  EXPECT_EQ(buffer.held().size(), 5 + kChunk);

  buffer.append(more);
  EXPECT_GT(buffer.capacity(), kChunk);
  buffer.clear();
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(buffer.capacity(), 0u);
}

}  // namespace
}  // namespace quon::relay
