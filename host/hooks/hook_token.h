#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quon {

namespace hookserver {
// A new hook token: 128 bits from the OS random source, 32 lowercase hex digits.
std::string random_token();
}  // namespace hookserver

// The installation's hook token from "hook_token" in `data_dir`: a stored
// value of at least 16 bytes (trimmed) is used as stored; otherwise a new one
// is made and written with owner-only permissions. Never fails: without a
// directory, or when writing fails, the new token serves this call only.
std::string hook_token_in(const std::optional<std::filesystem::path>& data_dir);

// hook_token_in the application's data directory.
std::string hook_token_for();

}  // namespace quon
