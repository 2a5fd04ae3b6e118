#pragma once
// Frames the relay sends to clients.
#include <string>
#include <string_view>

#include "presence/roster.hpp"

namespace quon::relay {

// {"t":"peers","peers":[{id,name,tier}…],"where":…}; `where` only when known.
std::string encodePeers(const Roster& roster);

// {"t":"fwd","from":…,"cid":…,"data":…} from JSON texts: the sender's id already quoted
// (jsonQuoted), the channel and the data as the sender wrote them.
std::string encodeForward(std::string_view fromJson, std::string_view cidJson, std::string_view dataJson);

}  // namespace quon::relay
