#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "util/status.h"

// The one home of the host's file writing and reading.
namespace quon {

struct ReplaceOptions {
  mode_t new_file_mode = 0666;     // for a file that does not exist yet (umask applies)
  bool keep_existing_mode = true;  // an existing file's permissions carry over
};

// Replaces the file that `path` names (through any symbolic link) with `bytes`
// in one step: a temporary file created exclusively beside it, synced, then
// renamed over it. Readers see the old or the new content, never a mix, and a
// crash mid-write leaves the old file; on failure the temporary file is gone.
Status replace_file(const std::filesystem::path& path, std::string_view bytes, ReplaceOptions options = {});

// The whole file as bytes.
Result<std::string> read_file(const std::filesystem::path& path);

// Appends `bytes` through O_APPEND, creating the file (`new_file_mode`, umask
// applies) when missing. A short record goes in one write, so concurrent
// appenders never split each other's records.
Status append_to_file(const std::filesystem::path& path, std::string_view bytes, mode_t new_file_mode = 0666);

// The directory and any missing parents; success when it already exists.
Status make_directories(const std::filesystem::path& path);

}  // namespace quon
