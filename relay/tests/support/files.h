#pragma once
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace quon::relay::testing {

using quon::testing::TempDir;

// Writes `text` to `path`.
void write_file(const std::filesystem::path& path, const std::string& text);

}  // namespace quon::relay::testing
