#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quon {

// Small helpers for running a program found on PATH; argv[0] is its name.
// No shell is involved, and the child inherits no descriptors beyond 0, 1, 2.

// Runs with standard input empty and standard error discarded, and answers
// what it printed on standard output; nothing when it could not be started
// or did not exit successfully.
std::optional<std::string> capture_output(const std::vector<std::string>& argv);

// The same, for a program that may hang: it gets `limit` to print and exit,
// after which it and its process group are killed and nothing is answered.
// Keeps at most `max_bytes` of what it printed.
std::optional<std::string> capture_output(const std::vector<std::string>& argv,
                                          std::chrono::milliseconds limit, size_t max_bytes = 64 * 1024);

// Runs with `input` written to its standard input through a pipe, which is
// then closed; standard output and error are the host's. Waits for it to end
// and ignores its status; does nothing when it cannot be started.
void run_with_input(const std::vector<std::string>& argv, std::string_view input);

}  // namespace quon
