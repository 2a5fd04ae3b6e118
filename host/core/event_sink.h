#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace quon {

// Delivers a named event with a JSON payload to every page listener.
// Safe to call from any thread; failures are silent by design.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, nlohmann::json payload) = 0;
};

}  // namespace quon
