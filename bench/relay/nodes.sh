#!/usr/bin/env bash
# Cross-node benchmark: the same load on one quon-relay alone, then on two nodes sharing a
# Redis with every pair of clients split across the two nodes, in one run.
# Run from the repository root after building quon-relay (cmake --build build --target
# quon-relay):  bash bench/relay/nodes.sh
#
# CLIENTS (2,000) clients in two-person offices: a saturation phase (WINDOW frames in flight
# per client) and a fixed-rate phase (RATE frames/s per client: 2,000 × 10 = 20,000 frames/s).
# The relays and Redis run pinned to CPU 0 and the load generator to CPU 1, so one node alone
# and two nodes plus Redis get the same single core. Relay CPU per frame is summed over the
# nodes; Redis CPU per frame is Redis's own (both from /proc/<pid>/stat).
# Everything talks to 127.0.0.1 only: the Redis is private (own port, no persistence).
set -euo pipefail
cd "$(dirname "$0")/../.."
out=build/bench-relay
. bench/relay/lib.sh
clients=${CLIENTS:-2000}
relay=${QUON_RELAY_BIN:-build/relay/quon-relay}
mkdir -p "$out"
ulimit -n "$(( clients * 2 + 1024 ))"

[[ -x $relay ]] || { echo "no relay binary at $relay: build the quon-relay target first" >&2; exit 1; }
command -v redis-server >/dev/null || { echo "redis-server is not installed" >&2; exit 1; }
build_tool loadgen bench/relay/loadgen.cpp

pids=()
stop_all() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  pids=()
}
trap stop_all EXIT
trap 'exit 1' INT TERM

# start_relay NAME ARGS…: starts a node pinned to CPU 0; sets $port and $pid.
start_relay() {
  local name=$1; shift
  local log=$out/$name.log
  rm -f "$out/$name.sqlite"*
  nice -n -10 taskset -c 0 "$relay" --listen 127.0.0.1:0 --db "$out/$name.sqlite" \
    --frame-rate 1000000 --frame-burst 1000000 --max-per-address "$clients" "$@" >"$log" 2>&1 &
  pid=$!
  pids+=("$pid")
  port=$(listening_port "$log" "$name")
}

loadgen() {
  timeout 180 nice -n -10 taskset -c 1 "$out/loadgen" --clients "$clients" --window "${WINDOW:-4}" \
    --rate "${RATE:-10}" --warmup 3 --measure 10 "$@"
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
start_relay alone
loadgen --port "$port" --server-pid "$pid" >"$out/alone.json"
stop_all

redis_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
nice -n -10 taskset -c 0 redis-server --port "$redis_port" --bind 127.0.0.1 --save "" --appendonly no \
  --daemonize no --loglevel warning --dir "$out" >"$out/redis.log" 2>&1 &
redis_pid=$!
pids+=("$redis_pid")
for _ in $(seq 100); do redis-cli -p "$redis_port" ping >/dev/null 2>&1 && break; sleep 0.1; done
start_relay east --redis "redis://127.0.0.1:$redis_port" --node-id east
east_port=$port east_pid=$pid
start_relay west --redis "redis://127.0.0.1:$redis_port" --node-id west
loadgen --port "$east_port" --second-port "$port" --server-pid "$east_pid" --server-pid "$pid" \
  --redis-pid "$redis_pid" >"$out/split.json"
stop_all
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)" >&2

node - "$out" <<'JS'
const fs = require("node:fs");
const [dir] = process.argv.slice(2);
const [alone, split] = ["alone", "split"].map((n) => JSON.parse(fs.readFileSync(`${dir}/${n}.json`, "utf8")));
const rows = [
  ["saturation: forwarded frames/s", (r) => r.saturation.frames_per_s],
  ["saturation: p50 latency (µs)", (r) => r.saturation.p50_us],
  ["saturation: p99 latency (µs)", (r) => r.saturation.p99_us],
  ["saturation: relay CPU per frame (µs)", (r) => r.saturation.relay_cpu_us_per_frame],
  ["saturation: Redis CPU per frame (µs)", (r) => r.saturation.redis_cpu_us_per_frame],
  [`fixed ${alone.fixed_rate.offered_per_s}/s: frames/s`, (r) => r.fixed_rate.frames_per_s],
  ["fixed rate: p50 latency (µs)", (r) => r.fixed_rate.p50_us],
  ["fixed rate: p99 latency (µs)", (r) => r.fixed_rate.p99_us],
  ["fixed rate: relay CPU per frame (µs)", (r) => r.fixed_rate.relay_cpu_us_per_frame],
  ["fixed rate: Redis CPU per frame (µs)", (r) => r.fixed_rate.redis_cpu_us_per_frame],
  ["relay RSS per connection (KiB)", (r) => r.kb_per_connection],
];
const fmt = (v) => (Math.round(v * 100) / 100).toLocaleString("en-US");
console.log(`${alone.clients} clients in two-person offices, window ${alone.window}`);
console.log("".padEnd(40) + "one node".padStart(12) + "two nodes".padStart(12) + "ratio".padStart(9));
for (const [label, get] of rows) {
  const a = get(alone), b = get(split);
  console.log(label.padEnd(40) + fmt(a).padStart(12) + fmt(b).padStart(12) + (a ? (b / a).toFixed(2) + "×" : "").padStart(9));
}
JS
