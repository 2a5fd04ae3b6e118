#include "hooks/hook_commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/app_paths.h"
#include "support/test_env.h"

namespace quon {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

class HookCommands : public ::testing::Test {
 protected:
  HookCommands() { register_hook_commands(commands); }
  TempDir home;
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv data_env{"XDG_DATA_HOME", (home.path() / "data").string()};
  CommandTable commands;
};

TEST_F(HookCommands, HookTokenRereadsTheTokenFile) {
  DispatchResult first = commands.dispatch("hook_token", json::object());
  ASSERT_TRUE(first.ok);
  ASSERT_TRUE(first.value.is_string());

  std::filesystem::path file = *data_dir() / "hook_token";
  std::ofstream(file) << "a-token-of-my-own-choosing";
  EXPECT_EQ(commands.dispatch("hook_token", json::object()).value, "a-token-of-my-own-choosing");
}

TEST_F(HookCommands, AgentFileCommandsAnswerAsTheBridgeExpects) {
  EXPECT_EQ(commands.dispatch("detect_agents", json::object()).value, json::array());
  EXPECT_EQ(commands.dispatch("read_agent_file", {{"agent", "claude"}}).value, nullptr);

  DispatchResult written =
      commands.dispatch("write_agent_file", {{"agent", "claude"}, {"content", "{\"a\": 1}"}});
  EXPECT_TRUE(written.ok);
  EXPECT_EQ(written.value, nullptr);
  EXPECT_EQ(commands.dispatch("detect_agents", json::object()).value, json::array({"claude"}));
  EXPECT_EQ(commands.dispatch("read_agent_file", {{"agent", "claude"}}).value, "{\"a\": 1}");

  DispatchResult refused = commands.dispatch("write_agent_file", {{"agent", "cursor"}, {"content", "[]"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "unknown agent");
}

}  // namespace
}  // namespace quon
