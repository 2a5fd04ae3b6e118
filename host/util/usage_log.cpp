#include "util/usage_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>

#include "core/app_paths.h"

namespace quon {

void log_event(std::string_view line) {
  auto dir = data_dir();
  if (!dir) return;
  std::error_code ignored;
  std::filesystem::create_directories(*dir, ignored);
  int fd = ::open((*dir / "metrics.jsonl").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  std::string record(line);
  std::replace(record.begin(), record.end(), '\n', ' ');
  record += '\n';
  // The whole record in one write, so concurrent appenders never split a line.
  std::string_view rest = record;
  while (!rest.empty()) {
    ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  ::close(fd);
}

}  // namespace quon
