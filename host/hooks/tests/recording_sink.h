#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/event_sink.h"

namespace quon::testing {

class RecordingSink : public EventSink {
 public:
  using Event = std::pair<std::string, nlohmann::json>;

  void emit(std::string_view event, nlohmann::json payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), std::move(payload));
  }

  std::vector<Event> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace quon::testing
