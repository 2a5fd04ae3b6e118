// The clipboard commands against a stand-in "xclip" script found on PATH.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/test_env.h"
#include "util/utility_commands.h"

namespace quon {
namespace {

using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;

class FakeXclip : public ::testing::Test {
 protected:
  FakeXclip() { register_utility_commands(table); }

  // Installs an "xclip" that runs `body` (a POSIX shell script; $OUT is a
  // scratch directory for what it wants to report).
  void install(const std::string& body) {
    std::filesystem::path script = dir.path() / "xclip";
    testing::write_file(script, "#!/bin/sh\nOUT='" + dir.path().string() + "'\n" + body + "\n");
    ::chmod(script.c_str(), 0755);
  }

  json read_clipboard() {
    DispatchResult result = table.dispatch("read_clipboard", json::object());
    EXPECT_TRUE(result.ok) << result.error;
    return result.value;
  }

  void copy_text(const std::string& text) {
    DispatchResult result = table.dispatch("copy_text", {{"text", text}});
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.value.is_null());
  }

  std::optional<std::string> reported(const char* name) const { return read_file(dir.path() / name); }

  TempDir dir;
  ScopedEnv path{"PATH", dir.path().string() + ":/usr/bin:/bin"};
  CommandTable table;
};

TEST_F(FakeXclip, ReadingAsksForTheClipboardSelectionAndDiscardsErrorOutput) {
  install(R"(echo "$@" > "$OUT/args"; echo noise >&2; cat; printf 'quon://join/ABC123')");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(read_clipboard(), "quon://join/ABC123");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(reported("args"), "-selection clipboard -o\n");
}

TEST_F(FakeXclip, ReadingAnswersAtMostTheFirst200Characters) {
  struct Case {
    const char* label;
    const char* script;
    std::string text;
  };
  const std::string R = "\xEF\xBF\xBD";
  std::string e_acute = "\xC3\xA9";
  std::string two_hundred_e_acutes;
  for (int i = 0; i < 200; ++i) two_hundred_e_acutes += e_acute;
  for (const Case& c : {
           Case{"500 two-byte characters",
                R"(i=0; while [ $i -lt 500 ]; do printf '\303\251'; i=$((i+1)); done)", two_hundred_e_acutes},
           Case{"nothing printed", "exit 0", ""},
           Case{"invalid UTF-8",
                R"(printf 'a\377'; i=0; while [ $i -lt 300 ]; do printf b; i=$((i+1)); done)",
                "a" + R + std::string(198, 'b')},
           Case{"tool fails", "printf 'half'; exit 1", ""},
           Case{"tool killed", "printf 'half'; kill -9 $$", ""},
       }) {
    SCOPED_TRACE(c.label);
    install(c.script);
    EXPECT_EQ(read_clipboard(), c.text);
  }
}

TEST_F(FakeXclip, ReadingWithoutTheToolAnswersEmptyText) {
  ScopedEnv no_tool{"PATH", dir.path().string()};
  EXPECT_EQ(read_clipboard(), "");
}

TEST_F(FakeXclip, CopyingEmptyTextStillRunsTheToolAndWaitsForIt) {
  install(R"(echo "$@" > "$OUT/args"; cat > "$OUT/input"; sleep 0.3; touch "$OUT/finished")");
  copy_text("");
  EXPECT_EQ(reported("args"), "-selection clipboard -i\n");
  EXPECT_EQ(reported("input"), "");
  EXPECT_TRUE(reported("finished")) << "answered before the tool ended";
}

TEST_F(FakeXclip, CopyingWritesEveryByteOfLongText) {
  install(R"(cat > "$OUT/input")");
  std::string text;
  while (text.size() < 1 << 20) text += "Zoë ✓ quon://join/ABC123\n";
  copy_text(text);
  EXPECT_EQ(reported("input"), text);
}

TEST_F(FakeXclip, CopyingSurvivesAToolThatStopsReading) {
  install("exit 3");
  copy_text(std::string(1 << 20, 'x'));  // far beyond a pipe's buffer: the write hits a closed pipe
  SUCCEED() << "the host was not ended by SIGPIPE";
}

TEST_F(FakeXclip, CopyingWithoutTheToolIsSilent) {
  ScopedEnv no_tool{"PATH", dir.path().string()};
  copy_text("hello");
}

}  // namespace
}  // namespace quon
