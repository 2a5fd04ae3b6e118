#include "util/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

extern char** environ;

namespace quon {
namespace {

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class Pipe {
 public:
  bool open() { return pipe2(fds_, O_CLOEXEC) == 0; }
  ~Pipe() {
    close_read();
    close_write();
  }
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  void close_read() { close_fd(fds_[0]); }
  void close_write() { close_fd(fds_[1]); }

 private:
  static void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fds_[2] = {-1, -1};
};

// Writing to a pipe whose reader has gone must fail with EPIPE rather than
// kill the host, whatever the process-wide SIGPIPE disposition is.
class SigpipeBlocked {
 public:
  SigpipeBlocked() {
    sigemptyset(&sigpipe_);
    sigaddset(&sigpipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    already_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &sigpipe_, &previous_);
  }
  ~SigpipeBlocked() {
    if (!already_pending_) {
      timespec no_wait{};
      while (sigtimedwait(&sigpipe_, nullptr, &no_wait) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeBlocked(const SigpipeBlocked&) = delete;
  SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;

 private:
  sigset_t sigpipe_;
  sigset_t previous_;
  bool already_pending_ = false;
};

std::optional<pid_t> spawn(const std::vector<std::string>& argv, FileActions& actions,
                           const posix_spawnattr_t* attributes = nullptr) {
  if (argv.empty()) return std::nullopt;
  posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], actions.get(), attributes, args.data(), environ) != 0) return std::nullopt;
  return pid;
}

// The child leads a process group of its own, so that a time-out ends
// whatever it started too.
class OwnProcessGroup {
 public:
  OwnProcessGroup() {
    posix_spawnattr_init(&attributes_);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes_, 0);
  }
  ~OwnProcessGroup() { posix_spawnattr_destroy(&attributes_); }
  OwnProcessGroup(const OwnProcessGroup&) = delete;
  OwnProcessGroup& operator=(const OwnProcessGroup&) = delete;
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

void write_all(int fd, std::string_view bytes) {
  SigpipeBlocked guard;
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return out;
    out.append(buffer, static_cast<size_t>(got));
  }
}

// Standard input empty, standard output into `output`, standard error discarded.
void print_only_to(FileActions& actions, const Pipe& output) {
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), output.write_end(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
}

}  // namespace

std::optional<std::string> capture_output(const std::vector<std::string>& argv) {
  Pipe output;
  if (!output.open()) return std::nullopt;
  FileActions actions;
  print_only_to(actions, output);
  auto pid = spawn(argv, actions);
  if (!pid) return std::nullopt;
  output.close_write();
  std::string printed = read_all(output.read_end());
  int status = wait_for(*pid);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return printed;
}

std::optional<std::string> capture_output(const std::vector<std::string>& argv,
                                          std::chrono::milliseconds limit, size_t max_bytes) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limit;
  auto left_ms = [&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(left > 0 ? left : 0);
  };

  Pipe output;
  if (!output.open()) return std::nullopt;
  FileActions actions;
  print_only_to(actions, output);
  OwnProcessGroup group;
  auto pid = spawn(argv, actions, group.get());
  if (!pid) return std::nullopt;
  output.close_write();

  std::string printed;
  bool ended = false;  // end of output seen
  while (!ended && left_ms() > 0) {
    pollfd ready{output.read_end(), POLLIN, 0};
    int polled = ::poll(&ready, 1, left_ms());
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;
    char buffer[4096];
    ssize_t got = ::read(output.read_end(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ended = true;
      break;
    }
    printed.append(buffer,
                   static_cast<size_t>(std::min(static_cast<size_t>(got), max_bytes - printed.size())));
  }

  int status = 0;
  auto reaped = [&] {
    pid_t waited;
    do waited = waitpid(*pid, &status, WNOHANG);
    while (waited < 0 && errno == EINTR);
    return waited == *pid;
  };
  bool exited = false;
  // A program may close its output before it exits: give it what is left of the limit.
  while (ended && !(exited = reaped()) && left_ms() > 0) {
    timespec pause{0, 5'000'000};
    nanosleep(&pause, nullptr);
  }
  if (!exited) {
    ::kill(-*pid, SIGKILL);
    wait_for(*pid);
    return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return printed;
}

void run_with_input(const std::vector<std::string>& argv, std::string_view input) {
  Pipe stdin_pipe;
  if (!stdin_pipe.open()) return;
  FileActions actions;
  posix_spawn_file_actions_adddup2(actions.get(), stdin_pipe.read_end(), STDIN_FILENO);
  auto pid = spawn(argv, actions);
  if (!pid) return;
  stdin_pipe.close_read();
  write_all(stdin_pipe.write_end(), input);
  stdin_pipe.close_write();
  wait_for(*pid);
}

}  // namespace quon
