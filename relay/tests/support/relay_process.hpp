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

#include "support/temp_dir.hpp"

namespace quon::relay::testing {

class RelayProcess {
 public:
  // Starts `quon-relay --listen 127.0.0.1:0 --db <temp file>` plus `extraArguments`, and waits
  // for its "listening on" line.
  explicit RelayProcess(std::vector<std::string> extraArguments = {});
  ~RelayProcess();
  RelayProcess(const RelayProcess&) = delete;
  RelayProcess& operator=(const RelayProcess&) = delete;

  std::uint16_t port() const { return port_; }
  std::string databasePath() const { return dir_ / "relay.sqlite"; }
  const TempDir& dir() const { return dir_; }

  // Everything the relay has logged so far.
  std::string log() const;
  // Waits until the log contains `text`.
  bool waitForLog(const std::string& text, std::chrono::milliseconds timeout);

  // Sends SIGTERM and waits for the exit: the exit status, or -1 when it did not exit in time
  // or died of a signal.
  int terminate(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  void readLog(int fd);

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
RunResult runRelay(const std::vector<std::string>& arguments);

}  // namespace quon::relay::testing
