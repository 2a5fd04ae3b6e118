#pragma once
// The real quon-relay binary, started on a free loopback port for one test.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"

namespace quon::relay::testing {

class RelayProcess {
 public:
  // Starts `quon-relay --listen 127.0.0.1:0 --db <temp file>` plus `extra_arguments`, and waits
  // for its "listening on" line.
  explicit RelayProcess(std::vector<std::string> extra_arguments = {});
  ~RelayProcess();
  RelayProcess(const RelayProcess&) = delete;
  RelayProcess& operator=(const RelayProcess&) = delete;

  std::uint16_t port() const { return port_; }
  std::string database_path() const { return dir_ / "relay.sqlite"; }
  const TempDir& dir() const { return dir_; }

  // Everything the relay has logged so far.
  std::string log() const;
  // Waits until the log contains `text`.
  bool wait_for_log(const std::string& text, std::chrono::milliseconds timeout);

  // Sends SIGTERM and waits for the exit: the exit status, or -1 when it did not exit in time
  // or died of a signal.
  int terminate(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Kills it with SIGKILL, as a crash would: it cleans up nothing.
  void kill_now();

 private:
  void read_log(int fd);

  TempDir dir_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable logged_;
  std::string log_;
};

// Runs quon-relay with `arguments` to completion: exit status and everything it printed.
struct RunResult {
  int status;
  std::string output;
};
RunResult run_relay(const std::vector<std::string>& arguments);

}  // namespace quon::relay::testing
