#pragma once
// Frames the relay sends to clients.
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "presence/roster.hpp"

namespace quon::relay {

// {"t":"peers","peers":[{id,name,tier}…],"where":…}; `where` only when known.
std::string encodePeers(const Roster& roster);

// {"t":"fwd","from":…,"cid":…,"data":…}
std::string encodeForward(std::string_view from, std::string_view cid, const nlohmann::json& data);

}  // namespace quon::relay
