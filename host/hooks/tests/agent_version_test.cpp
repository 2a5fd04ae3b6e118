#include "hooks/agent_version.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "hooks/hook_commands.h"
#include "support/test_env.h"

namespace quon {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempDir;

TEST(ParseAgentVersion, TakesTheLeadingVersionOnly) {
  struct Case {
    const char* printed;
    std::optional<std::string> version;
  };
  const Case cases[] = {
      {"2.1.347 (Claude Code)\n", "2.1.347"},
      {"  1.0.3\n", "1.0.3"},
      {"2.1.77", "2.1.77"},
      {"codex-cli 0.177.3\n", std::nullopt},
      {"Claude Code 2.1.347", std::nullopt},
      {"2.1.x (Claude Code)", std::nullopt},
      {".2.1", std::nullopt},
      {"2..1", std::nullopt},
      {"", std::nullopt},
      {"\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_agent_version(c.printed), c.version) << c.printed;
}

// A `claude` of the test's making, first on PATH.
class AgentVersion : public ::testing::Test {
 protected:
  void fake_claude(const std::string& script) {
    std::filesystem::path file = bin.path() / "claude";
    testing::write_file(file, "#!/bin/sh\n" + script + "\n");
    ::chmod(file.c_str(), 0755);
  }
  TempDir bin;
  ScopedEnv path{"PATH", bin.path().string() + ":/usr/bin:/bin"};
};

TEST_F(AgentVersion, AsksClaudeCodeWithoutAShell) {
  fake_claude(R"(test "$#" = 1 && test "$1" = --version && echo '2.1.347 (Claude Code)')");
  EXPECT_EQ(agent_version("claude"), "2.1.347");

  CommandTable commands;
  register_hook_commands(commands);
  EXPECT_EQ(commands.dispatch("agent_version", {{"agent", "claude"}}).value, "2.1.347");
  EXPECT_EQ(commands.dispatch("agent_version", {{"agent", "codex"}}).value, nullptr);
}

TEST_F(AgentVersion, AnswersNothingWhenTheToolFailsOrIsMissing) {
  EXPECT_EQ(agent_version("claude"), std::nullopt);  // not on PATH
  fake_claude("echo '2.1.347 (Claude Code)'; exit 3");
  EXPECT_EQ(agent_version("claude"), std::nullopt);
  fake_claude("echo 'unknown option --version'");
  EXPECT_EQ(agent_version("claude"), std::nullopt);
  EXPECT_EQ(agent_version("cursor"), std::nullopt);
}

// Dead once gone or a zombie waiting for its new parent to reap it.
bool process_ended(const std::string& pid) {
  std::optional<std::string> stat = testing::read_file("/proc/" + pid + "/stat");
  if (!stat) return true;
  size_t state = stat->rfind(')');
  return state != std::string::npos && stat->substr(state + 2, 1) == "Z";
}

TEST_F(AgentVersion, GivesUpOnAToolThatHangsAndEndsWhatItStarted) {
  std::filesystem::path pid_file = bin.path() / "child.pid";
  // The tool's own child keeps the output open after the tool has printed.
  fake_claude("echo '2.1.347 (Claude Code)'; sleep 30 & echo $! > '" + pid_file.string() + "'; sleep 30");

  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(agent_version("claude", 300ms), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);

  std::string child = testing::read_file(pid_file).value_or("");
  while (!child.empty() && child.back() == '\n') child.pop_back();
  ASSERT_FALSE(child.empty());
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!process_ended(child) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(process_ended(child));

  fake_claude("exec 1>&-; sleep 30");  // closes its output, then never exits
  EXPECT_EQ(agent_version("claude", 300ms), std::nullopt);
}

}  // namespace
}  // namespace quon
