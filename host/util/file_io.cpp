#include "util/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/os_random.h"

namespace quon {
namespace fs = std::filesystem;
namespace {

// A symbolic link (a dotfiles checkout, say) stays a link: the file it names is replaced.
fs::path link_target(const fs::path& path) {
  std::error_code error;
  if (!fs::is_symlink(path, error)) return path;
  fs::path target = fs::weakly_canonical(path, error);
  return error ? path : target;
}

int create_temporary(const fs::path& target, mode_t mode, fs::path& temporary) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    temporary = target;
    temporary.replace_filename("." + target.filename().string() + ".tmp-" + random_hex(6));
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void sync_directory(const fs::path& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Status replace_file(const fs::path& path, std::string_view bytes, ReplaceOptions options) {
  const fs::path target = link_target(path);
  fs::path temporary;
  int fd = create_temporary(target, options.new_file_mode, temporary);
  if (fd < 0) return Status::from_errno();

  struct stat existing {};
  bool ok = true;
  if (options.keep_existing_mode && ::stat(target.c_str(), &existing) == 0) {
    ok = ::fchmod(fd, existing.st_mode & 07777) == 0;
  }
  ok = ok && write_all(fd, bytes) && ::fsync(fd) == 0;
  Status status = ok ? Status() : Status::from_errno();
  if (::close(fd) != 0 && status.ok()) status = Status::from_errno();
  if (status.ok() && ::rename(temporary.c_str(), target.c_str()) != 0) status = Status::from_errno();

  if (!status.ok()) {
    ::unlink(temporary.c_str());
    return status;
  }
  sync_directory(target.parent_path().empty() ? fs::path(".") : target.parent_path());
  return {};
}

Result<std::string> read_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::from_errno();
  std::string bytes;
  char chunk[65536];
  for (;;) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      Status failure = Status::from_errno();
      ::close(fd);
      return failure;
    }
    if (got == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

Status append_to_file(const fs::path& path, std::string_view bytes, mode_t new_file_mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, new_file_mode);
  if (fd < 0) return Status::from_errno();
  Status status = write_all(fd, bytes) ? Status() : Status::from_errno();
  if (::close(fd) != 0 && status.ok()) status = Status::from_errno();
  return status;
}

Status make_directories(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
  return Status(error);
}

}  // namespace quon
