#!/usr/bin/env bash
# Relay load benchmark: quon-relay against a Node `ws` baseline of the same contract.
# Run from the repository root:  bash bench/relay/run.sh
# (builds into build/bench-relay/ with g++ -O2; then about a minute of load per relay)
#
# 2,000 WebSocket clients in 1,000 two-person offices on loopback, each pair exchanging small
# "fwd" frames: a saturation phase (closed loop, --window frames in flight per client) and a
# fixed-rate phase (10 frames/s per client). Each relay runs pinned to CPU 0 and the load
# generator to CPU 1, both at raised priority (nice -10, so other work on the machine disturbs
# them less), one after the other, so both see the same machine; ROUNDS rounds (2)
# alternate the two and each relay's best round is shown, as other work on the machine skews
# single runs.
# Everything talks to 127.0.0.1 only; every phase of the load generator is bounded in time.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=build/bench-relay
. bench/relay/lib.sh
clients=${CLIENTS:-2000}
mkdir -p "$out"

# Two sockets per client cross this machine (client and relay side) plus files and slack.
ulimit -n "$(( clients * 2 + 1024 ))"

echo "building (this takes a few minutes the first time)…" >&2
if [[ ! -x $out/quon-relay || -n $(find relay/src -newer "$out/quon-relay" -print -quit) ]]; then
  g++ -std=c++20 -O2 -DNDEBUG -Irelay/src $(find relay/src -name '*.cpp') \
    $(pkg-config --cflags --libs libmaxminddb hiredis) -lsqlite3 -lssl -lcrypto -pthread \
    -o "$out/quon-relay"
fi
build_tool loadgen bench/relay/loadgen.cpp

relay_pid=
stop_relay() {
  if [[ -n $relay_pid ]]; then kill "$relay_pid" 2>/dev/null || true; wait "$relay_pid" 2>/dev/null || true; fi
  relay_pid=
}
trap stop_relay EXIT

# run_one NAME COMMAND…: starts the relay and writes the load generator's JSON to NAME.json.
run_one() {
  local name=$1; shift
  local log=$out/$name.log
  rm -f "$out/relay.sqlite"*
  nice -n -10 taskset -c 0 "$@" >"$log" 2>&1 &
  relay_pid=$!
  local port
  port=$(listening_port "$log" "$name")
  sleep 0.5
  timeout 180 nice -n -10 taskset -c 1 "$out/loadgen" --port "$port" --clients "$clients" \
    --server-pid "$relay_pid" --window "${WINDOW:-4}" --rate "${RATE:-10}" \
    --warmup 3 --measure 10 >"$out/$name.json"
  stop_relay
}

unlimited=(--frame-rate 1000000 --frame-burst 1000000)
for round in $(seq "${ROUNDS:-2}"); do
  run_one "quon-$round" "$out/quon-relay" --listen 127.0.0.1:0 --db "$out/relay.sqlite" "${unlimited[@]}" \
    --max-per-address "$clients"
  run_one "baseline-$round" node bench/relay/baseline-relay.mjs --port 0 "${unlimited[@]}"
done

node - "$out" "${ROUNDS:-2}" <<'JS'
const fs = require("node:fs");
const [dir, rounds] = process.argv.slice(2);
const best = (name) =>
  Array.from({ length: Number(rounds) }, (_, i) => JSON.parse(fs.readFileSync(`${dir}/${name}-${i + 1}.json`, "utf8")))
    .sort((a, b) => b.saturation.frames_per_s - a.saturation.frames_per_s)[0];
const [quon, base] = [best("quon"), best("baseline")];
const rows = [
  ["saturation: forwarded frames/s", (r) => r.saturation.frames_per_s],
  ["saturation: p50 latency (µs)", (r) => r.saturation.p50_us],
  ["saturation: p99 latency (µs)", (r) => r.saturation.p99_us],
  ["saturation: relay CPU per frame (µs)", (r) => r.saturation.relay_cpu_us_per_frame],
  [`fixed ${quon.fixed_rate.offered_per_s}/s: frames/s`, (r) => r.fixed_rate.frames_per_s],
  ["fixed rate: p50 latency (µs)", (r) => r.fixed_rate.p50_us],
  ["fixed rate: p99 latency (µs)", (r) => r.fixed_rate.p99_us],
  ["fixed rate: relay CPU per frame (µs)", (r) => r.fixed_rate.relay_cpu_us_per_frame],
  ["RSS per connection (KiB)", (r) => r.kb_per_connection],
  ["RSS with all clients (MiB)", (r) => r.rss_paired_kb / 1024],
];
const fmt = (v) => (Math.round(v * 100) / 100).toLocaleString("en-US");
console.log(`${quon.clients} clients, ${quon.clients / 2} two-person offices, window ${quon.window}, best of ${rounds} rounds`);
console.log("".padEnd(38) + "quon-relay".padStart(14) + "ws baseline".padStart(14) + "ratio".padStart(9));
for (const [label, get] of rows) {
  const a = get(quon), b = get(base);
  console.log(label.padEnd(38) + fmt(a).padStart(14) + fmt(b).padStart(14) + (b ? (a / b).toFixed(2) + "×" : "").padStart(9));
}
JS
