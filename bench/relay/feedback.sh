#!/usr/bin/env bash
# Feedback-burst benchmark: POSTS (2,000) feedback posts to one quon-relay, CONCURRENCY (32) at
# a time, each from its own forwarded address, while /healthz is timed. Shows whether SQLite
# writes hold up the network thread. Prints one JSON object (see feedback_burst.mjs).
# Run from the repository root after building quon-relay:  bash bench/relay/feedback.sh
# Everything talks to 127.0.0.1 only; every request is bounded by a 10 s time-out.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=build/bench-relay
. bench/relay/lib.sh
relay=${QUON_RELAY_BIN:-build/relay/quon-relay}
mkdir -p "$out"
[[ -x $relay ]] || { echo "no relay binary at $relay: build the quon-relay target first" >&2; exit 1; }

log=$out/feedback-relay.log
rm -f "$out/feedback.sqlite"*
"$relay" --listen 127.0.0.1:0 --db "$out/feedback.sqlite" --trust-proxy >"$log" 2>&1 &
relay_pid=$!
trap 'kill "$relay_pid" 2>/dev/null || true; wait "$relay_pid" 2>/dev/null || true' EXIT
trap 'exit 1' INT TERM
port=$(listening_port "$log" relay)
timeout 300 node bench/relay/feedback_burst.mjs "$port"
