#pragma once

#include "core/command_table.h"

namespace quon {

// hook_token, detect_agents, read_agent_file, write_agent_file and agent_version.
void register_hook_commands(CommandTable& commands);

}  // namespace quon
