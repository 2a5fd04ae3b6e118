#pragma once

#include <string_view>

namespace quon {

// Appends `line` to "metrics.jsonl" in the data directory as one line (line
// feeds inside it become spaces). A failure loses this line only, silently.
void log_event(std::string_view line);

}  // namespace quon
