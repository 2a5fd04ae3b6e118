#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "store/store_writer.h"
#include "support/files.h"
#include "support/sqlite_rows.h"

namespace quon::relay {
namespace {

using ::testing::ElementsAre;
using testing::sqlite_rows;

class StoreWriterTest : public ::testing::Test {
 protected:
  std::vector<std::vector<std::string>> texts() {
    return sqlite_rows(path_, "SELECT text FROM feedback ORDER BY id");
  }

  testing::TempDir dir_;
  std::string path_ = dir_ / "relay.sqlite";
  Store store_{path_};
};

TEST_F(StoreWriterTest, WritesOffTheCallersThreadInOrderAndReportsAfterTheCommit) {
  StoreWriter writer(store_);
  std::promise<std::vector<std::vector<std::string>>> seen_after_last;
  std::promise<std::thread::id> ran_on;
  ASSERT_TRUE(writer.submit([&](Store& store) {
    ran_on.set_value(std::this_thread::get_id());
    store.add_feedback("first", "1", "linux");
  }));
  ASSERT_TRUE(writer.submit([&](Store& store) {
    store.add_feedback("second", "1", "linux");
    seen_after_last.set_value(texts());  // what another reader of the file sees by now
  }));
  EXPECT_NE(ran_on.get_future().get(), std::this_thread::get_id());
  EXPECT_THAT(seen_after_last.get_future().get(), ElementsAre(ElementsAre("first"), ElementsAre("second")));
}

TEST_F(StoreWriterTest, RefusesJobsBeyondItsQueueAndStillRunsTheQueuedOnes) {
  std::promise<void> release;
  std::promise<void> started;
  std::optional<StoreWriter> writer(std::in_place, store_, 2);
  ASSERT_TRUE(writer->submit([&](Store&) {
    started.set_value();
    release.get_future().wait();
  }));
  started.get_future().wait();  // the writer is busy; two more may wait
  EXPECT_TRUE(writer->submit([](Store& store) { store.add_feedback("a", "1", "linux"); }));
  EXPECT_TRUE(writer->submit([](Store& store) { store.add_feedback("b", "1", "linux"); }));
  EXPECT_FALSE(writer->submit([](Store& store) { store.add_feedback("refused", "1", "linux"); }));
  release.set_value();
  writer.reset();  // stopping finishes what was queued
  EXPECT_THAT(texts(), ElementsAre(ElementsAre("a"), ElementsAre("b")));
}

}  // namespace
}  // namespace quon::relay
