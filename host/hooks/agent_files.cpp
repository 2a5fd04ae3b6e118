#include "hooks/agent_files.h"

#include <sys/stat.h>

#include <array>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/command_table.h"
#include "core/utf8.h"
#include "util/file_io.h"

namespace quon {
namespace fs = std::filesystem;
namespace {

struct KnownAgent {
  std::string_view id;
  std::string_view directory;
  std::string_view settings;
};

constexpr std::array<KnownAgent, 2> kAgents{{
    {"claude", ".claude", "settings.json"},
    {"codex", ".codex", "hooks.json"},
}};

constexpr std::string_view kBackupSuffix = ".quon-backup";

std::optional<fs::path> usable_dir(const char* value) {
  if (value == nullptr || *value == '\0' || !utf8::is_valid(value)) return std::nullopt;
  return fs::path(value);
}

[[noreturn]] void fail(const Status& failure) { throw CommandError(failure.message()); }

void check_json(std::string_view content) {
  try {
    [[maybe_unused]] nlohmann::json parsed = nlohmann::json::parse(content);
  } catch (const nlohmann::json::parse_error& error) {
    // Drop the library's "[json.exception.parse_error.N] " prefix.
    std::string_view message = error.what();
    if (std::size_t end = message.find("] "); message.starts_with('[') && end != message.npos) {
      message.remove_prefix(end + 2);
    }
    throw CommandError("refusing to write invalid JSON: " + std::string(message));
  }
}

// The user's file as it was before Quon's first change, kept once.
void back_up_once(const fs::path& settings) {
  fs::path backup = settings;
  backup += kBackupSuffix;
  std::error_code error;
  if (!fs::exists(settings, error) || fs::exists(fs::symlink_status(backup, error))) return;

  Result<std::string> original = read_file(settings);
  if (!original.ok()) fail(original.status());
  struct stat info {};
  mode_t mode = ::stat(settings.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0600;
  if (Status saved = replace_file(backup, original.value(), {.new_file_mode = mode}); !saved.ok())
    fail(saved);
}

}  // namespace

std::optional<fs::path> home_dir() {
  if (auto home = usable_dir(std::getenv("HOME"))) return home;
  return usable_dir(std::getenv("USERPROFILE"));
}

std::optional<AgentFile> agent_file(std::string_view agent) {
  std::optional<fs::path> home = home_dir();
  if (!home) return std::nullopt;
  for (const KnownAgent& known : kAgents) {
    if (known.id != agent) continue;
    fs::path directory = *home / known.directory;
    return AgentFile{directory, directory / known.settings};
  }
  return std::nullopt;
}

std::vector<std::string> detect_agents() {
  std::vector<std::string> found;
  for (const KnownAgent& known : kAgents) {
    std::optional<AgentFile> file = agent_file(known.id);
    std::error_code error;
    if (file && fs::is_directory(file->directory, error)) found.emplace_back(known.id);
  }
  return found;
}

std::optional<std::string> read_agent_file(std::string_view agent) {
  std::optional<AgentFile> file = agent_file(agent);
  if (!file) return std::nullopt;
  std::optional<std::string> text = read_file(file->settings).to_optional();
  if (!text || !utf8::is_valid(*text)) return std::nullopt;
  return text;
}

void write_agent_file(std::string_view agent, std::string_view content) {
  check_json(content);
  std::optional<AgentFile> file = agent_file(agent);
  if (!file) throw CommandError("unknown agent");

  if (Status made = make_directories(file->directory); !made.ok()) fail(made);
  back_up_once(file->settings);
  if (Status written = replace_file(file->settings, content); !written.ok()) fail(written);
}

}  // namespace quon
