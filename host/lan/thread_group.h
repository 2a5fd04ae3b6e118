#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace quon {

// Threads that can all be joined at the end; finished ones are reaped as new
// ones start, so a long-running service does not pile up thread handles.
class ThreadGroup {
 public:
  ~ThreadGroup() { join_all(); }

  void spawn(std::function<void()> work);
  // Threads whose work has not returned yet.
  std::size_t running() const;
  void join_all();

 private:
  struct Slot {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  mutable std::mutex mutex_;
  std::list<Slot> slots_;
};

}  // namespace quon
