#include "core/held_events.h"

namespace quon {

void HeldEvents::emit(std::string_view event, nlohmann::json payload) {
  std::lock_guard lock(mutex_);
  if (target_)
    target_->emit(event, std::move(payload));
  else if (!detached_)
    held_.emplace_back(std::string(event), std::move(payload));
}

void HeldEvents::attach(EventSink& target) {
  // Under the lock, so an event emitted meanwhile cannot overtake the held ones.
  std::lock_guard lock(mutex_);
  for (auto& [event, payload] : held_) target.emit(event, std::move(payload));
  held_.clear();
  target_ = &target;
}

void HeldEvents::detach() {
  std::lock_guard lock(mutex_);
  target_ = nullptr;
  detached_ = true;
  held_.clear();
}

}  // namespace quon
