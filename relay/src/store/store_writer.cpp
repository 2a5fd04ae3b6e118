#include "store/store_writer.h"

#include <utility>

namespace quon::relay {

StoreWriter::StoreWriter(Store& store, std::size_t max_queued)
    : store_(store), max_queued_(max_queued), thread_([this] { run(); }) {}

StoreWriter::~StoreWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

bool StoreWriter::submit(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (jobs_.size() >= max_queued_) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void StoreWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, and nothing left to write
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job(store_);
    job = nullptr;  // what it holds is let go outside the lock, too
    lock.lock();
  }
}

}  // namespace quon::relay
