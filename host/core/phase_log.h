#pragma once

namespace quon {

// In development mode, says on stderr when start-up reaches `phase` (one
// word), in wall-clock milliseconds, so that a benchmark can set it against
// the moment it spawned the process.
void log_phase(const char* phase);

}  // namespace quon
