#include "util/file_io.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_env.h"

namespace quon {
namespace {

namespace fs = std::filesystem;
using testing::ScopedFileSizeLimit;
using testing::TempDir;
using testing::write_file;

std::size_t entries_in(const fs::path& directory) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(directory), {}));
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(ReplaceFile, ReplacesTheWholeContentAndKeepsTheFilesMode) {
  TempDir dir;
  const fs::path file = dir.path() / "settings.json";
  write_file(file, std::string(100, 'x'));
  ::chmod(file.c_str(), 0640);

  ASSERT_TRUE(replace_file(file, std::string("a\0b", 3)).ok());

  EXPECT_EQ(read_file(file).value(), std::string("a\0b", 3));
  EXPECT_EQ(mode_of(file), 0640u);
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(ReplaceFile, AWriteThatFailsHalfwayLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  const fs::path file = dir.path() / "popup_pos.json";
  write_file(file, "old");

  Status status;
  {
    ScopedFileSizeLimit disk_full(10);
    status = replace_file(file, std::string(4096, 'n'));
  }

  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.code(), std::errc::file_too_large);
  EXPECT_EQ(read_file(file).value(), "old");
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(ReplaceFile, ReportsAMissingDirectory) {
  TempDir dir;
  Status status = replace_file(dir.path() / "absent" / "file", "x");
  EXPECT_EQ(status.code(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(status.message(), std::make_error_code(std::errc::no_such_file_or_directory).message());
}

TEST(ReadFile, GivesTheBytesOrWhyNot) {
  TempDir dir;
  write_file(dir.path() / "big", std::string(200'000, 'z'));

  Result<std::string> big = read_file(dir.path() / "big");
  Result<std::string> missing = read_file(dir.path() / "missing");
  Result<std::string> directory = read_file(dir.path());

  ASSERT_TRUE(big.ok());
  EXPECT_EQ(big.value().size(), 200'000u);
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.status().code(), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(directory.ok());
  EXPECT_EQ(directory.status().code(), std::errc::is_a_directory);
}

TEST(AppendToFile, CreatesThenAppendsAndReportsFailure) {
  TempDir dir;
  const fs::path log = dir.path() / "metrics.jsonl";

  ASSERT_TRUE(append_to_file(log, "one\n").ok());
  ASSERT_TRUE(append_to_file(log, "two\n").ok());
  EXPECT_EQ(read_file(log).value(), "one\ntwo\n");

  EXPECT_EQ(append_to_file(dir.path() / "absent" / "log", "x").code(), std::errc::no_such_file_or_directory);
  {
    ScopedFileSizeLimit disk_full(10);
    EXPECT_EQ(append_to_file(log, "three\n").code(), std::errc::file_too_large);
  }
}

TEST(MakeDirectories, CreatesParentsAcceptsAnExistingOneAndRefusesAFileInTheWay) {
  TempDir dir;
  EXPECT_TRUE(make_directories(dir.path() / "a" / "b" / "c").ok());
  EXPECT_TRUE(fs::is_directory(dir.path() / "a" / "b" / "c"));
  EXPECT_TRUE(make_directories(dir.path() / "a" / "b").ok());

  write_file(dir.path() / "file", "");
  EXPECT_FALSE(make_directories(dir.path() / "file" / "sub").ok());
}

}  // namespace
}  // namespace quon
