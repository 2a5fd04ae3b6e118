#include <gtest/gtest.h>

#include "support/test_env.h"
#include "util/utility_commands.h"

namespace quon {
namespace {

using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

class UsageLog : public ::testing::Test {
 protected:
  UsageLog() { register_utility_commands(table); }

  void log(const std::string& line) {
    DispatchResult result = table.dispatch("log_event", {{"line", line}});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.value.is_null());
  }

  // Not created beforehand: the first event creates it, parents included.
  std::filesystem::path log_file() const {
    return data.path() / "a" / "b" / "app.quon.Quon" / "metrics.jsonl";
  }

  TempDir data;
  ScopedEnv data_home{"XDG_DATA_HOME", (data.path() / "a" / "b").string()};
  CommandTable table;
};

TEST_F(UsageLog, AppendsEachEventAsOneLine) {
  struct Case {
    const char* label;
    std::string line;
    std::string appended;
  };
  std::string expected;
  for (const Case& c :
       {Case{"plain", R"({"t":"x","event":"offer_shown"})", "{\"t\":\"x\",\"event\":\"offer_shown\"}\n"},
        Case{"two line feeds", "a\nb\nc", "a b c\n"}, Case{"carriage return kept", "a\r\nb", "a\r b\n"},
        Case{"empty", "", "\n"}, Case{"non-ascii", "Zoë ✓", "Zoë ✓\n"}}) {
    SCOPED_TRACE(c.label);
    log(c.line);
    expected += c.appended;
    EXPECT_EQ(read_file(log_file()), expected);
  }
}

TEST_F(UsageLog, KeepsWhatTheFileAlreadyHeld) {
  std::filesystem::create_directories(log_file().parent_path());
  write_file(log_file(), "earlier\n");
  log("later");
  EXPECT_EQ(read_file(log_file()), "earlier\nlater\n");
}

TEST_F(UsageLog, LosesAnEventSilentlyWhenTheDirectoryCannotBeMadeAndRetriesNextTime) {
  write_file(data.path() / "a", "a file where the directory should be");
  log("lost");
  EXPECT_FALSE(std::filesystem::exists(log_file()));

  std::filesystem::remove(data.path() / "a");
  log("kept");
  EXPECT_EQ(read_file(log_file()), "kept\n");
}

TEST(UsageLogWithoutDataDirectory, AnswersNull) {
  ScopedEnv no_xdg{"XDG_DATA_HOME", std::nullopt};
  ScopedEnv no_home{"HOME", std::nullopt};
  CommandTable table;
  register_utility_commands(table);
  DispatchResult result = table.dispatch("log_event", {{"line", "x"}});
  EXPECT_TRUE(result.ok);
  EXPECT_TRUE(result.value.is_null());
}

TEST(HostOs, IsLinux) {
  CommandTable table;
  register_utility_commands(table);
  EXPECT_EQ(table.dispatch("host_os", json::object()).value, "linux");
}

}  // namespace
}  // namespace quon
