#pragma once
// Frames the relay sends to clients.
#include <string>
#include <string_view>

#include "presence/roster.h"

namespace quon::relay {

// {"t":"peers","peers":[{id,name,tier}…],"where":…}; `where` only when known.
std::string encode_peers(const Roster& roster);

// {"t":"fwd","from":…,"cid":…,"data":…} from JSON texts: the sender's id already quoted
// (jsonQuoted), the channel and the data as the sender wrote them.
std::string encode_forward(std::string_view from_json, std::string_view cid_json, std::string_view data_json);

}  // namespace quon::relay
