#!/usr/bin/env bash
# Hook listener against a minimal 204 server over loopback, then valid-report
# latency with 200 idle or slow local connections open.
# Run from the repository root:  bench/hooks/run.sh        (everything)
#                                bench/hooks/run.sh load   (only the latency under load)
# Builds with g++ -O2 into build/bench-hooks/ and prints the figures.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=build/bench-hooks
mkdir -p "$out"
g++ -std=c++20 -O2 -DNDEBUG -pthread -Ihost \
  bench/hooks/hook_listener_bench.cpp \
  host/hooks/hook_listener.cpp host/hooks/hook_event.cpp host/hooks/hook_request.cpp \
  host/hooks/dev_start.cpp host/core/utf8.cpp host/hooks/hook_token.cpp host/hooks/pending_requests.cpp \
  host/util/stop_signal.cpp \
  host/util/file_io.cpp host/util/os_random.cpp host/core/app_paths.cpp \
  $(pkg-config --cflags --libs glib-2.0) -o "$out/hook_listener_bench"
"$out/hook_listener_bench" "$@"
