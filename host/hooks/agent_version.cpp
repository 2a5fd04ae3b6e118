#include "hooks/agent_version.h"

#include <algorithm>

#include "util/subprocess.h"

namespace quon {

std::optional<std::string> parse_agent_version(std::string_view printed) {
  size_t start = printed.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view word = printed.substr(start, printed.find_first_of(" \t\r\n", start) - start);
  bool digits_and_dots =
      std::all_of(word.begin(), word.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
  if (!digits_and_dots || word.front() == '.' || word.back() == '.' ||
      word.find("..") != std::string_view::npos)
    return std::nullopt;
  return std::string(word);
}

std::optional<std::string> agent_version(std::string_view agent, std::chrono::milliseconds limit) {
  // Only Claude Code has hook events that depend on its version.
  if (agent != "claude") return std::nullopt;
  std::optional<std::string> printed = capture_output({"claude", "--version"}, limit, 4096);
  if (!printed) return std::nullopt;
  return parse_agent_version(*printed);
}

}  // namespace quon
