#include "lan/send_queue.h"

#include <gtest/gtest.h>

#include <string>

namespace quon {
namespace {

using namespace std::chrono_literals;
using Clock = SendQueue::Clock;

const Clock::time_point kStart{};
constexpr auto kStall = 10s;

// Takes up to `count` bytes the way a socket would, returning what it took.
std::string take(SendQueue& queue, std::size_t count, Clock::time_point now) {
  std::string taken;
  while (taken.size() < count && !queue.empty()) {
    const std::string_view front = queue.front().substr(0, count - taken.size());
    taken.append(front);
    queue.consume(front.size(), now);
  }
  return taken;
}

TEST(SendQueue, HandsOnBytesInOrderAcrossPartialWrites) {
  SendQueue queue(100);
  queue.push("one\n", kStart);
  queue.push("two\n", kStart);
  queue.push_front("hello\n", kStart);
  EXPECT_EQ(queue.bytes(), 14u);
  EXPECT_EQ(take(queue, 3, kStart), "hel");
  EXPECT_EQ(queue.front(), "lo\n");
  EXPECT_EQ(take(queue, 5, kStart), "lo\non");
  queue.push("three\n", kStart);
  EXPECT_EQ(take(queue, 100, kStart), "e\ntwo\nthree\n");
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.bytes(), 0u);
}

TEST(SendQueue, RefusesBytesThatWouldPassItsLimitAndStaysAsItWas) {
  SendQueue queue(10);
  EXPECT_TRUE(queue.push("12345", kStart));
  EXPECT_FALSE(queue.push("123456", kStart));
  EXPECT_EQ(queue.bytes(), 5u);
  EXPECT_TRUE(queue.push("12345", kStart));  // exactly at the limit
  EXPECT_FALSE(queue.push("x", kStart));
  take(queue, 4, kStart);
  EXPECT_TRUE(queue.push("wxyz", kStart));  // room again once the socket took some
  EXPECT_EQ(take(queue, 100, kStart), "512345wxyz");

  // The hello goes first whatever the limit; it still counts against later lines.
  SendQueue full(4);
  EXPECT_TRUE(full.push("1234", kStart));
  full.push_front("hello", kStart);
  EXPECT_FALSE(full.push("x", kStart));
  EXPECT_EQ(take(full, 100, kStart), "hello1234");
}

TEST(SendQueue, StallsOnlyWhenWaitingBytesGoUntakenForTheWholeTimeOut) {
  SendQueue queue(100);
  EXPECT_FALSE(queue.stalled(kStart + 1h, kStall));  // nothing waiting is never a stall
  EXPECT_EQ(queue.stall_deadline(kStall), std::nullopt);

  // The clock starts when bytes begin to wait, not at the last write before.
  queue.push("abc", kStart + 1h);
  EXPECT_EQ(queue.stall_deadline(kStall), kStart + 1h + kStall);
  EXPECT_FALSE(queue.stalled(kStart + 1h + kStall - 1ms, kStall));
  EXPECT_TRUE(queue.stalled(kStart + 1h + kStall, kStall));

  // Any progress restarts it; more bytes waiting behind do not.
  take(queue, 1, kStart + 1h + 9s);
  queue.push("def", kStart + 1h + 15s);
  EXPECT_FALSE(queue.stalled(kStart + 1h + 18s, kStall));
  EXPECT_TRUE(queue.stalled(kStart + 1h + 19s, kStall));

  // Emptied, then waiting again much later: a fresh start.
  take(queue, 100, kStart + 1h + 18s);
  queue.push("g", kStart + 2h);
  EXPECT_FALSE(queue.stalled(kStart + 2h + 9s, kStall));

  // A connection that just opened starts its clock with the hello.
  SendQueue opening(100);
  opening.push("queued while connecting", kStart);
  opening.push_front("hello", kStart + 5s);
  EXPECT_FALSE(opening.stalled(kStart + 14s, kStall));
  EXPECT_TRUE(opening.stalled(kStart + 15s, kStall));
}

}  // namespace
}  // namespace quon
