#include <gtest/gtest.h>

#include "core/app_paths.h"
#include "support/test_env.h"

namespace quon {
namespace {

using testing::TempDir;
using testing::write_file;

void make_page(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  write_file(dir / "index.html", "<!doctype html>");
}

TEST(AppFiles, AnInstalledBinaryFindsThePageUnderShare) {
  TempDir root;
  make_page(root.path() / "usr" / "share" / "quon" / "page");
  const auto files = find_app_files(root.path() / "usr" / "bin");
  ASSERT_TRUE(files);
  EXPECT_EQ(files->page_dir, root.path() / "usr" / "share" / "quon" / "page");
  EXPECT_EQ(files->icon_dir, root.path() / "usr" / "share" / "icons" / "hicolor" / "64x64" / "apps");
}

TEST(AppFiles, TheBuildTreeBinaryFindsThePageBesideItsDirectory) {
  TempDir build;
  make_page(build.path() / "page");
  const auto files = find_app_files(build.path() / "host");
  ASSERT_TRUE(files);
  EXPECT_EQ(files->page_dir, build.path() / "page");
}

TEST(AppFiles, NothingIsFoundWithoutAPage) {
  TempDir root;
  std::filesystem::create_directories(root.path() / "usr" / "share" / "quon" /
                                      "page");  // empty: no index.html
  EXPECT_FALSE(find_app_files(root.path() / "usr" / "bin"));
}

TEST(PageModule, IsLookedForUnderTheLibraryDirectoryThenBesideTheBinaryOnly) {
  const std::filesystem::path bin = "/opt/quon/bin";
  EXPECT_EQ(page_module_paths(bin),
            (std::vector<std::filesystem::path>{
                (bin / QUON_PAGE_MODULE_DIR / QUON_PAGE_MODULE_NAME).lexically_normal(),
                bin / QUON_PAGE_MODULE_NAME}));
  EXPECT_TRUE(page_module_paths(bin).front().string().starts_with("/opt/quon/"));
}

TEST(PageModule, AnUnknownOrRelativeBinaryDirectoryGivesNoPlaceToLook) {
  // A bare or relative name would let the loader search the library path or
  // the working directory for code.
  EXPECT_TRUE(page_module_paths("").empty());
  EXPECT_TRUE(page_module_paths("bin").empty());
}

}  // namespace
}  // namespace quon
