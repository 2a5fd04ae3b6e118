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

}  // namespace quon
