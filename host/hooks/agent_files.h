#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quon {

struct AgentFile {
  std::filesystem::path directory;  // the agent's configuration directory
  std::filesystem::path settings;   // its settings file, inside that directory
};

// HOME, else USERPROFILE; an unset, empty or non-UTF-8 value does not count.
std::optional<std::filesystem::path> home_dir();

// Where "claude" and "codex" keep their settings; nothing for any other id
// or without a home directory.
std::optional<AgentFile> agent_file(std::string_view agent);

// The ids, in catalogue order, whose configuration directory is a directory.
std::vector<std::string> detect_agents();

// The settings file's text; nothing when unknown, missing, unreadable or not UTF-8.
std::optional<std::string> read_agent_file(std::string_view agent);

// Writes `content` (which must be JSON) as the agent's settings file, after a
// one-time ".quon-backup" copy of the user's file. Throws CommandError.
void write_agent_file(std::string_view agent, std::string_view content);

}  // namespace quon
