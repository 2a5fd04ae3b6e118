#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quon {

// Long enough for a command-line tool started through Node on a slow machine;
// the host's main loop waits this long at most.
inline constexpr std::chrono::milliseconds kAgentVersionLimit{2000};

// The version at the start of what `--version` printed ("2.1.347 (Claude Code)"
// gives "2.1.347"); nothing when the first word is not digits and dots.
std::optional<std::string> parse_agent_version(std::string_view printed);

// Asks the agent's command-line tool, found on PATH and run without a shell,
// for its version. Nothing for an agent without one, or when the tool is
// missing, fails, or does not answer within `limit`.
std::optional<std::string> agent_version(std::string_view agent,
                                         std::chrono::milliseconds limit = kAgentVersionLimit);

}  // namespace quon
