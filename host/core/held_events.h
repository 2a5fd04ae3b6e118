#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/event_sink.h"

namespace quon {

// An event sink that can exist before its target: events emitted before
// `attach` are held, in order, and handed over when the target arrives; later
// ones go straight through. Lets the hook listener start before the page.
class HeldEvents : public EventSink {
 public:
  // Any thread.
  void emit(std::string_view event, nlohmann::json payload) override;

  // Hands over every held event, then forwards. `target` must outlive this
  // sink's use, or `detach` must come first.
  void attach(EventSink& target);
  // Later events are dropped (shutting down).
  void detach();

 private:
  std::mutex mutex_;
  EventSink* target_ = nullptr;                               // guarded by mutex_
  bool detached_ = false;                                     // guarded by mutex_
  std::vector<std::pair<std::string, nlohmann::json>> held_;  // guarded by mutex_
};

}  // namespace quon
