#include "core/app_paths.h"

#include <cstdlib>

namespace quon {

std::optional<std::filesystem::path> data_dir() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return std::nullopt;
  }
  return base / kAppId;
}

bool dev_mode() { return std::getenv("QUON_DEV") != nullptr; }

std::optional<AppFiles> find_app_files(const std::filesystem::path& binary_dir) {
  const std::filesystem::path up = binary_dir.parent_path();
  const std::filesystem::path icons = up / "share" / "icons" / "hicolor" / "64x64" / "apps";
  std::error_code error;
  for (const std::filesystem::path& page : {up / "share" / "quon" / "page", up / "page"})
    if (std::filesystem::is_regular_file(page / "index.html", error)) return AppFiles{page, icons};
  return std::nullopt;
}

std::vector<std::filesystem::path> page_module_paths(const std::filesystem::path& binary_dir) {
  if (!binary_dir.is_absolute()) return {};
  return {(binary_dir / QUON_PAGE_MODULE_DIR / QUON_PAGE_MODULE_NAME).lexically_normal(),
          binary_dir / QUON_PAGE_MODULE_NAME};
}

std::filesystem::path executable_dir() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self.parent_path();
}

}  // namespace quon
