// The clipboard commands against the real xclip on a private Xvfb server.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "support/test_env.h"
#include "util/clipboard.h"

namespace quon {
namespace {

bool on_path(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// An Xvfb that picks a free display number itself and reports it on a pipe.
class Xvfb {
 public:
  bool start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(fds[1]);
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c;
    while (poll(&ready, 1, 10000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) return false;
    display_ = ":" + number;
    return true;
  }
  // Ending the server also ends the xclip that kept serving the selection.
  ~Xvfb() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

TEST(ClipboardOnX11, CopiedTextReadsBackAndCopyingDoesNotWaitForTheNextOwner) {
  if (!on_path("Xvfb") || !on_path("xclip")) GTEST_SKIP() << "needs Xvfb and xclip on PATH";
  Xvfb server;
  ASSERT_TRUE(server.start()) << "Xvfb did not report a display";
  testing::ScopedEnv display{"DISPLAY", server.display()};

  const std::string text = "Join my office: quon://join/ABC123 — Zoë ✓";
  std::packaged_task<void()> copy([&text] { copy_text(text); });
  auto copied = copy.get_future();
  std::thread copier(std::move(copy));
  if (copied.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    copier.detach();
    FAIL() << "copy_text is still waiting for xclip's background child";
  }
  copier.join();

  EXPECT_EQ(read_clipboard(), text);
}

}  // namespace
}  // namespace quon
