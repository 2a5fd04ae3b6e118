#pragma once

#include "core/command_table.h"

namespace quon {

// read_clipboard, copy_text, log_event and host_os.
void register_utility_commands(CommandTable& table);

}  // namespace quon
