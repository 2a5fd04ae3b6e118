#include "core/held_events.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quon {
namespace {

class RecordingSink : public EventSink {
 public:
  void emit(std::string_view event, nlohmann::json payload) override {
    std::lock_guard lock(mutex_);
    seen_.push_back(std::string(event) + "=" + payload.dump());
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

TEST(HeldEvents, HandsOverWhatCameBeforeTheTargetInOrderThenForwards) {
  struct Case {
    const char* name;
    std::vector<std::string> before_attach;
    std::vector<std::string> after_attach;
    std::vector<std::string> delivered;
  };
  const Case cases[] = {
      {"nothing held", {}, {"busy|claude"}, {"agent=\"busy|claude\""}},
      {"held then live",
       {"busy|claude", "idle|claude"},
       {"busy|codex"},
       {"agent=\"busy|claude\"", "agent=\"idle|claude\"", "agent=\"busy|codex\""}},
      {"only held", {"busy|claude"}, {}, {"agent=\"busy|claude\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldEvents held;
    RecordingSink page;
    for (const auto& payload : c.before_attach) held.emit("agent", payload);
    EXPECT_TRUE(page.seen().empty());
    held.attach(page);
    for (const auto& payload : c.after_attach) held.emit("agent", payload);
    EXPECT_EQ(page.seen(), c.delivered);
  }
}

TEST(HeldEvents, DropsEverythingOnceDetached) {
  HeldEvents held;
  RecordingSink page;
  held.emit("agent", "busy|claude");
  held.detach();
  held.emit("agent", "idle|claude");
  held.attach(page);
  EXPECT_TRUE(page.seen().empty());
}

TEST(HeldEvents, AnEventEmittedDuringAttachNeitherOvertakesNorIsLost) {
  for (int round = 0; round < 50; ++round) {
    HeldEvents held;
    RecordingSink page;
    constexpr int kEvents = 200;
    std::thread emitter([&] {
      for (int i = 0; i < kEvents; ++i) held.emit("n", i);
    });
    held.attach(page);
    emitter.join();
    std::vector<std::string> expected;
    for (int i = 0; i < kEvents; ++i) expected.push_back("n=" + std::to_string(i));
    ASSERT_EQ(page.seen(), expected);
  }
}

}  // namespace
}  // namespace quon
