#include "hooks/hook_token.h"

#include "core/app_paths.h"
#include "core/utf8.h"
#include "util/file_io.h"
#include "util/os_random.h"

namespace quon {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMinStoredLength = 16;

std::optional<std::string> read_text(const fs::path& file) {
  std::optional<std::string> bytes = read_file(file).to_optional();
  if (!bytes || !utf8::is_valid(*bytes)) return std::nullopt;
  return bytes;
}

}  // namespace

std::string hookserver::random_token() { return random_hex(16); }

std::string hook_token_in(const std::optional<fs::path>& data_dir) {
  if (!data_dir) return hookserver::random_token();
  const fs::path file = *data_dir / "hook_token";
  if (std::optional<std::string> stored = read_text(file)) {
    std::string_view token = utf8::trim(*stored);
    if (token.size() >= kMinStoredLength) return std::string(token);
  }
  std::string token = hookserver::random_token();
  // Unstored, the token still serves this run; the next run makes another.
  make_directories(*data_dir).ignore();
  replace_file(file, token, {.new_file_mode = 0600, .keep_existing_mode = false}).ignore();
  return token;
}

std::string hook_token_for() { return hook_token_in(data_dir()); }

}  // namespace quon
