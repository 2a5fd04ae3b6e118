#include "hooks/hook_token.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "support/test_env.h"
#include "util/file_io.h"

namespace quon {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string contents(const fs::path& file) { return read_file(file).to_optional().value_or("<unreadable>"); }

void write(const fs::path& file, std::string_view text) { std::ofstream(file, std::ios::binary) << text; }

mode_t mode_of(const fs::path& file) {
  struct stat info {};
  ::stat(file.c_str(), &info);
  return info.st_mode & 07777;
}

bool looks_new(const std::string& token) { return std::regex_match(token, std::regex("[0-9a-f]{32}")); }

TEST(HookToken, NewTokensAre32HexDigitsAndDiffer) {
  std::string first = hookserver::random_token(), second = hookserver::random_token();
  EXPECT_TRUE(looks_new(first)) << first;
  EXPECT_NE(first, second);
}

TEST(HookToken, MakesAndStoresATokenReadableOnlyByItsOwner) {
  TempDir temp;
  const fs::path dir = temp.path() / "nested" / "app";  // missing parents are created
  std::string token = hook_token_in(dir);

  EXPECT_TRUE(looks_new(token)) << token;
  EXPECT_EQ(contents(dir / "hook_token"), token);  // no line end
  EXPECT_EQ(mode_of(dir / "hook_token"), 0600);
  EXPECT_EQ(hook_token_in(dir), token);
}

TEST(HookToken, ReplacesATooShortStoredTokenWithAPrivateFile) {
  TempDir temp;
  write(temp.path() / "hook_token", "  123456789012345 \n");  // 15 bytes once trimmed
  ::chmod((temp.path() / "hook_token").c_str(), 0644);

  std::string token = hook_token_in(temp.path());
  EXPECT_TRUE(looks_new(token)) << token;
  EXPECT_EQ(contents(temp.path() / "hook_token"), token);
  EXPECT_EQ(mode_of(temp.path() / "hook_token"), 0600);
}

TEST(HookToken, UsesAStoredTokenAsStoredWithoutSurroundingWhiteSpace) {
  TempDir temp;
  const std::string stored = " \tMy Own Token: 16+ bytes!\r\n";
  write(temp.path() / "hook_token", stored);

  EXPECT_EQ(hook_token_in(temp.path()), "My Own Token: 16+ bytes!");
  EXPECT_EQ(contents(temp.path() / "hook_token"), stored);  // not rewritten
}

TEST(HookToken, ReplacesAStoredTokenThatIsNotText) {
  TempDir temp;
  write(temp.path() / "hook_token", "0123456789abcdef\xFF\xFE");
  EXPECT_TRUE(looks_new(hook_token_in(temp.path())));
}

TEST(HookToken, WithoutAUsableDirectoryEachCallGivesAFreshToken) {
  EXPECT_NE(hook_token_in(std::nullopt), hook_token_in(std::nullopt));

  TempDir temp;
  const fs::path blocked = temp.path() / "file";
  write(blocked, "not a directory");
  std::string first = hook_token_in(blocked);
  EXPECT_TRUE(looks_new(first));
  EXPECT_NE(hook_token_in(blocked), first);
}

}  // namespace
}  // namespace quon
