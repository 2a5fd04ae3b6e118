#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace quon {

struct ReplaceOptions {
  mode_t new_file_mode = 0666;     // for a file that does not exist yet (umask applies)
  bool keep_existing_mode = true;  // an existing file's permissions carry over
};

// Replaces the file that `path` names (through any symbolic link) with `bytes`
// in one step: a temporary file created exclusively beside it, synced, then
// renamed over it. Readers see the old or the new content, never a mix; on
// failure the temporary file is gone and the old file untouched.
std::error_code replace_file(const std::filesystem::path& path, std::string_view bytes,
                             ReplaceOptions options = {});

// The whole file as bytes; nothing, with `error` set, when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path, std::error_code& error);

}  // namespace quon
