#include "support/relay_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <regex>
#include <stdexcept>

extern char** environ;

namespace quon::relay::testing {
namespace {

using namespace std::chrono_literals;

// Starts the relay with its stdout and stderr on a pipe; answers the pid and the read end.
std::pair<pid_t, int> spawn_relay(const std::vector<std::string>& arguments) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);

  std::vector<std::string> argv{QUON_RELAY_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> raw;
  for (auto& argument : argv) raw.push_back(argument.data());
  raw.push_back(nullptr);

  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, QUON_RELAY_BINARY, &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    throw std::runtime_error("cannot start " QUON_RELAY_BINARY);
  }
  return {pid, pipe_fds[0]};
}

// Waits up to `timeout` for `pid`; the exit status, -1 for a signal, nullopt while running.
std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace

RelayProcess::RelayProcess(std::vector<std::string> extra_arguments) {
  std::vector<std::string> arguments{"--listen", "127.0.0.1:0", "--db", database_path()};
  arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
  auto [pid, fd] = spawn_relay(arguments);
  pid_ = pid;
  reader_ = std::thread([this, fd = fd] { read_log(fd); });

  if (!wait_for_log("listening on ", 10s)) {
    terminate(2s);
    throw std::runtime_error("relay did not start:\n" + log());
  }
  std::smatch match;
  const std::string text = log();
  if (std::regex_search(text, match, std::regex("listening on \\S+:(\\d+)")))
    port_ = static_cast<std::uint16_t>(std::stoi(match[1]));
}

RelayProcess::~RelayProcess() { terminate(5s); }

void RelayProcess::read_log(int fd) {
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    std::lock_guard lock(mutex_);
    log_.append(chunk, static_cast<std::size_t>(n));
    logged_.notify_all();
  }
  close(fd);
}

std::string RelayProcess::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

bool RelayProcess::wait_for_log(const std::string& text, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return logged_.wait_for(lock, timeout, [&] { return log_.find(text) != std::string::npos; });
}

int RelayProcess::terminate(std::chrono::milliseconds timeout) {
  if (pid_ < 0) return -1;
  kill(pid_, SIGTERM);
  auto status = wait_for_exit(pid_, timeout);
  if (!status) {
    kill(pid_, SIGKILL);
    wait_for_exit(pid_, 5s);
  }
  pid_ = -1;
  if (reader_.joinable()) reader_.join();
  return status.value_or(-1);
}

void RelayProcess::kill_now() {
  if (pid_ < 0) return;
  kill(pid_, SIGKILL);
  wait_for_exit(pid_, 5s);
  pid_ = -1;
  if (reader_.joinable()) reader_.join();
}

RunResult run_relay(const std::vector<std::string>& arguments) {
  auto [pid, fd] = spawn_relay(arguments);
  std::string output;
  char chunk[4096];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) output.append(chunk, n);
  close(fd);
  const auto status = wait_for_exit(pid, 10s);
  if (!status) kill(pid, SIGKILL);
  return {status.value_or(-1), output};
}

}  // namespace quon::relay::testing
