#include "hooks/agent_files.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "core/command_table.h"
#include "support/test_env.h"
#include "util/file_io.h"

namespace quon {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

std::optional<std::string> contents(const fs::path& file) { return read_file(file).to_optional(); }

void write(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string write_error(std::string_view agent, std::string_view content) {
  try {
    write_agent_file(agent, content);
  } catch (const CommandError& error) {
    return error.what();
  }
  return "";
}

class AgentFiles : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv profile_env{"USERPROFILE", std::nullopt};
  fs::path claude_dir = home.path() / ".claude";
  fs::path claude_settings = claude_dir / "settings.json";
  fs::path claude_backup = claude_dir / "settings.json.quon-backup";
};

TEST_F(AgentFiles, DetectsOnlyConfigurationDirectoriesInCatalogueOrder) {
  EXPECT_TRUE(detect_agents().empty());

  fs::create_directory(claude_dir);
  write(home.path() / ".codex", "a plain file is no agent");
  EXPECT_EQ(detect_agents(), std::vector<std::string>{"claude"});

  fs::remove(home.path() / ".codex");
  fs::create_directory(home.path() / ".codex");
  EXPECT_EQ(detect_agents(), (std::vector<std::string>{"claude", "codex"}));
}

TEST_F(AgentFiles, LocatesFilesUnderHomeThenUserProfile) {
  EXPECT_EQ(agent_file("codex")->settings, home.path() / ".codex" / "hooks.json");
  EXPECT_FALSE(agent_file("cursor"));

  TempDir profile;
  ScopedEnv profile_set("USERPROFILE", profile.path().string());
  for (std::optional<std::string> home_value :
       {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    ScopedEnv home_unset("HOME", home_value);
    EXPECT_EQ(agent_file("claude")->settings, profile.path() / ".claude" / "settings.json");
    EXPECT_EQ(agent_file("claude")->directory, profile.path() / ".claude");
  }

  ScopedEnv no_home("HOME", std::nullopt), no_profile("USERPROFILE", std::nullopt);
  EXPECT_FALSE(agent_file("claude"));
  EXPECT_EQ(write_error("claude", "{}"), "unknown agent");
}

TEST_F(AgentFiles, ReadsTextOrNothing) {
  write(claude_settings, "{\"model\": \"\xC3\xA9\"}");
  write(home.path() / ".codex" / "hooks.json", "{\"bad\": \"\xFF\"}");

  EXPECT_EQ(read_agent_file("claude"), "{\"model\": \"\xC3\xA9\"}");
  EXPECT_EQ(read_agent_file("codex"), std::nullopt);  // not UTF-8
  EXPECT_EQ(read_agent_file("cursor"), std::nullopt);
  fs::remove(claude_settings);
  EXPECT_EQ(read_agent_file("claude"), std::nullopt);
}

TEST_F(AgentFiles, RefusesInvalidJsonBeforeTouchingTheDisk) {
  for (std::string_view agent : {"claude", "cursor"}) {
    std::string error = write_error(agent, "{");
    EXPECT_TRUE(error.starts_with("refusing to write invalid JSON: ")) << error;
    EXPECT_GT(error.size(), std::string_view("refusing to write invalid JSON: ").size());
  }
  EXPECT_TRUE(write_error("claude", "{} trailing").starts_with("refusing to write invalid JSON: "));
  EXPECT_FALSE(fs::exists(claude_dir));
  EXPECT_EQ(write_error("cursor", "{}"), "unknown agent");
}

TEST_F(AgentFiles, WritesAnyJsonValueUnchanged) {
  for (std::string_view content : {"[]", "42", " {\"a\" :1}\n", "{\n  \"hooks\": {}\n}"}) {
    EXPECT_EQ(write_error("codex", content), "");
    EXPECT_EQ(contents(home.path() / ".codex" / "hooks.json"), content);
  }
}

TEST_F(AgentFiles, BacksUpTheUsersFileOnceBeforeTheFirstChange) {
  write(claude_settings, "{\"user\": true}");
  ::chmod(claude_settings.c_str(), 0640);

  ASSERT_EQ(write_error("claude", "{\"quon\": 1}"), "");
  EXPECT_EQ(contents(claude_backup), "{\"user\": true}");
  EXPECT_EQ(contents(claude_settings), "{\"quon\": 1}");

  ASSERT_EQ(write_error("claude", "{\"quon\": 2}"), "");
  EXPECT_EQ(contents(claude_backup), "{\"user\": true}");
  EXPECT_EQ(contents(claude_settings), "{\"quon\": 2}");

  struct stat info {};
  ::stat(claude_settings.c_str(), &info);
  EXPECT_EQ(info.st_mode & 07777, 0640u);  // the replaced file keeps its permissions
  EXPECT_EQ(names_in(claude_dir), (std::vector<std::string>{"settings.json", "settings.json.quon-backup"}));
}

TEST_F(AgentFiles, FirstWriteWithoutAFileCreatesItAndBacksUpOnlyLater) {
  ASSERT_EQ(write_error("claude", "{\"v\": 1}"), "");
  EXPECT_EQ(contents(claude_settings), "{\"v\": 1}");
  EXPECT_FALSE(fs::exists(claude_backup));

  ASSERT_EQ(write_error("claude", "{\"v\": 2}"), "");
  EXPECT_EQ(contents(claude_backup), "{\"v\": 1}");
}

TEST_F(AgentFiles, WritesThroughASymbolicLink) {
  const fs::path real = home.path() / "dotfiles" / "claude-settings.json";
  write(real, "{}");
  fs::create_directory(claude_dir);
  fs::create_symlink(real, claude_settings);

  ASSERT_EQ(write_error("claude", "{\"linked\": 1}"), "");
  EXPECT_TRUE(fs::is_symlink(claude_settings));
  EXPECT_EQ(contents(real), "{\"linked\": 1}");
}

TEST_F(AgentFiles, FailuresReportTheSystemErrorAndLeaveNoTemporaryFile) {
  // Settings "file" is a directory: the backup copy fails first.
  fs::create_directories(claude_settings);
  EXPECT_EQ(write_error("claude", "{}"), std::error_code(EISDIR, std::system_category()).message());
  EXPECT_EQ(names_in(claude_dir), std::vector<std::string>{"settings.json"});

  // With a backup in place the replacement itself fails.
  write(claude_backup, "{}");
  EXPECT_EQ(write_error("claude", "{}"), std::error_code(EISDIR, std::system_category()).message());
  EXPECT_EQ(names_in(claude_dir), (std::vector<std::string>{"settings.json", "settings.json.quon-backup"}));

  // Configuration directory blocked by a plain file.
  write(home.path() / ".codex", "");
  EXPECT_NE(write_error("codex", "{}"), "");
}

TEST_F(AgentFiles, AFailedWriteLeavesTheOldFileWhole) {
  write(claude_settings, "{\"user\": \"original\"}");
  write(claude_backup, "{}");

  // A file size limit makes the write fail part way, even for root.
  rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  small.rlim_cur = 8;
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ::setrlimit(RLIMIT_FSIZE, &small);
  std::string error = write_error("claude", "{\"quon\": \"a text longer than eight bytes\"}");
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(error, std::error_code(EFBIG, std::system_category()).message());
  EXPECT_EQ(contents(claude_settings), "{\"user\": \"original\"}");
  EXPECT_EQ(names_in(claude_dir), (std::vector<std::string>{"settings.json", "settings.json.quon-backup"}));
}

}  // namespace
}  // namespace quon
