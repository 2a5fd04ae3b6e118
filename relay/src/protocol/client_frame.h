#pragma once
// What a client may send on /ws, read from one text frame.
#include <string>
#include <string_view>
#include <variant>

#include "protocol/hello.h"

namespace quon::relay {

// A message for the peer `to` on channel `cid`. The channel and the data stay the JSON text
// the client sent (views into the frame): they are passed on unchanged.
struct Forward {
  std::string to;
  std::string_view cid_json;   // a JSON string
  std::string_view data_json;  // a JSON object
};

// Not JSON, not an object, an unknown type or a malformed "fwd": dropped without an answer.
struct Ignored {};

using ClientFrame = std::variant<Ignored, Hello, HelloRefusal, Forward>;

// `text` must stay alive while a Forward read from it is in use.
ClientFrame read_client_frame(std::string_view text);

}  // namespace quon::relay
