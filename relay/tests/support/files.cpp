#include "support/files.h"

#include <fstream>

namespace quon::relay::testing {

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace quon::relay::testing
