#include "hooks/pending_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quon {
namespace {

using namespace std::chrono_literals;
using Clock = PendingRequests::Clock;

TEST(RequestBuffer, IsCompleteAtTheEndOfTheHeaderBlockOrTheSizeLimit) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    bool complete;
    std::size_t kept;
  };
  const std::string line = "POST /agent/busy HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  const Case cases[] = {
      {"crlf_blank_line", {line + "\r\n"}, true, line.size() + 2},
      {"bare_lf_blank_line", {"POST / HTTP/1.1\nHost: x\n\n"}, true, 25},
      {"headers_still_coming", {line}, false, line.size()},
      {"blank_line_split_after_cr", {line + "\r", "\n"}, true, line.size() + 2},
      {"blank_line_split_before_cr", {line, "\r\n"}, true, line.size() + 2},
      {"lf_split_across_pieces", {"GET / HTTP/1.1\n", "\n"}, true, 16},
      {"one_byte_at_a_time", {"P", "\n", "\r", "\n"}, true, 4},
      {"lone_crlf_is_no_blank_line", {"POST / HTTP/1.1\r", "\nHost: x\r\n"}, false, 26},
      {"exactly_the_limit", {std::string(kMaxRequestBytes, 'x')}, true, kMaxRequestBytes},
      {"over_the_limit_kept_to_it", {std::string(1000, 'x'), std::string(100, 'y')}, true, kMaxRequestBytes},
      {"one_short_of_the_limit", {std::string(kMaxRequestBytes - 1, 'x')}, false, kMaxRequestBytes - 1},
      {"blank_line_beyond_the_limit", {std::string(kMaxRequestBytes, 'x') + "\n\n"}, true, kMaxRequestBytes},
  };
  for (const Case& test : cases) {
    RequestBuffer request;
    bool complete = false;
    for (const std::string& piece : test.pieces) complete = request.append(piece);
    EXPECT_EQ(complete, test.complete) << test.name;
    EXPECT_EQ(request.complete(), test.complete) << test.name;
    EXPECT_EQ(request.bytes().size(), test.kept) << test.name;
  }
}

TEST(RequestBuffer, KeepsNothingAfterItIsComplete) {
  RequestBuffer request;
  EXPECT_TRUE(request.append("GET / HTTP/1.1\r\n\r\n"));
  EXPECT_TRUE(request.append("more"));
  EXPECT_EQ(request.bytes(), "GET / HTTP/1.1\r\n\r\n");
}

std::vector<int> ids(const std::vector<PendingRequests::Pending>& connections) {
  std::vector<int> result;
  for (const auto& connection : connections) result.push_back(connection.id);
  return result;
}

TEST(PendingRequests, EachConnectionRunsOutOfTimeOnItsOwnDeadline) {
  const Clock::time_point start{};
  PendingRequests pending({500ms, 8});
  pending.open(3, start);
  pending.open(4, start + 100ms);
  pending.open(5, start + 200ms);
  EXPECT_EQ(pending.next_deadline(), start + 500ms);

  EXPECT_TRUE(pending.take_expired(start + 499ms).empty());
  EXPECT_EQ(ids(pending.take_expired(start + 500ms)), std::vector<int>{3});
  EXPECT_EQ(pending.next_deadline(), start + 600ms);

  // One that finished early leaves the others' deadlines as they were.
  ASSERT_TRUE(pending.take(4));
  EXPECT_EQ(pending.next_deadline(), start + 700ms);
  EXPECT_EQ(ids(pending.take_expired(start + 10s)), std::vector<int>{5});
  EXPECT_EQ(pending.next_deadline(), std::nullopt);
}

TEST(PendingRequests, WhenFullTheOldestGivesUpItsPlaceWithWhatItRead) {
  const Clock::time_point start{};
  PendingRequests pending({500ms, 2});
  EXPECT_FALSE(pending.open(7, start));
  EXPECT_FALSE(pending.open(8, start + 1ms));
  pending.find(7)->append("POST /agent/busy");

  std::optional<PendingRequests::Pending> evicted = pending.open(9, start + 2ms);

  ASSERT_TRUE(evicted);
  EXPECT_EQ(evicted->id, 7);
  EXPECT_EQ(evicted->request.bytes(), "POST /agent/busy");
  EXPECT_EQ(ids(pending.open_connections()), (std::vector<int>{8, 9}));
  EXPECT_EQ(pending.find(7), nullptr);
}

TEST(PendingRequests, TakeGivesTheRequestOnceAndForgetsTheConnection) {
  PendingRequests pending({500ms, 4});
  pending.open(11, Clock::time_point{});
  pending.find(11)->append("GET / HTTP/1.1\n\n");

  std::optional<PendingRequests::Pending> taken = pending.take(11);

  ASSERT_TRUE(taken);
  EXPECT_TRUE(taken->request.complete());
  EXPECT_FALSE(pending.take(11));
  EXPECT_EQ(pending.find(11), nullptr);
  EXPECT_EQ(pending.next_deadline(), std::nullopt);
}

}  // namespace
}  // namespace quon
