#include "lan/thread_group.h"

#include <algorithm>

namespace quon {

void ThreadGroup::spawn(std::function<void()> work) {
  std::list<Slot> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto slot = slots_.begin(); slot != slots_.end();) {
      auto current = slot++;
      if (*current->done) finished.splice(finished.end(), slots_, current);
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    slots_.push_back({std::thread([work = std::move(work), done] {
                        work();
                        *done = true;
                      }),
                      done});
  }
  for (Slot& slot : finished) slot.thread.join();
}

std::size_t ThreadGroup::running() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(slots_.begin(), slots_.end(), [](const Slot& slot) { return !*slot.done; }));
}

void ThreadGroup::join_all() {
  std::list<Slot> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(slots_);
  }
  for (Slot& slot : all) slot.thread.join();
}

}  // namespace quon
