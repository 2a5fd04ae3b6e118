#pragma once
// Runs the store's writes on a thread of their own, so that SQLite's commits (each waits for
// the disk) never hold up the network thread. Jobs run one at a time, in the order submitted.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "store/store.h"

namespace quon::relay {

// Writes waiting at most; a burst beyond this is refused rather than queued without bound.
inline constexpr std::size_t kMaxQueuedWrites = 256;

class StoreWriter {
 public:
  using Job = std::function<void(Store&)>;

  StoreWriter(Store& store, std::size_t max_queued = kMaxQueuedWrites);
  // Runs the jobs still queued, then stops the thread.
  ~StoreWriter();
  StoreWriter(const StoreWriter&) = delete;
  StoreWriter& operator=(const StoreWriter&) = delete;

  // Queues `job`, which runs on the writer thread with the store; it reports its own outcome.
  // Answers false, and drops the job, when `max_queued` jobs are waiting already.
  bool submit(Job job);

 private:
  void run();

  Store& store_;
  const std::size_t max_queued_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;   // guarded by mutex_
  bool stopping_ = false;  // guarded by mutex_
  std::thread thread_;     // last: starts once the rest is ready
};

}  // namespace quon::relay
