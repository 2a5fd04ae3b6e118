#pragma once
// What a client may send on /ws, read from one text frame.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "protocol/hello.hpp"

namespace quon::relay {

// A message for the peer `to` on channel `cid`.
struct Forward {
  std::string to;
  std::string cid;
  nlohmann::json data;  // always an object
};

// Not JSON, not an object, an unknown type or a malformed "fwd": dropped without an answer.
struct Ignored {};

using ClientFrame = std::variant<Ignored, Hello, HelloRefusal, Forward>;

ClientFrame readClientFrame(std::string_view text);

}  // namespace quon::relay
