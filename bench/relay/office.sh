#!/usr/bin/env bash
# Large-office benchmark: MEMBERS (1,000) clients join one office on one quon-relay, then each
# renames itself every RENAME_EVERY seconds (2) for CHURN seconds (10), while /healthz is
# asked every 20 ms. Prints one JSON object (see office_churn.cpp), then the relay's CPU
# seconds. The goals are /healthz under 50 ms throughout and no member lost (closed_clients
# and incomplete_rosters 0).
# Run from the repository root after building quon-relay (cmake --build build --target
# quon-relay):  bash bench/relay/office.sh
# Everything talks to 127.0.0.1 only; every phase is bounded in time.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=build/bench-relay
. bench/relay/lib.sh
members=${MEMBERS:-1000}
relay=${QUON_RELAY_BIN:-build/relay/quon-relay}
mkdir -p "$out"
ulimit -n "$(( members * 2 + 1024 ))"

[[ -x $relay ]] || { echo "no relay binary at $relay: build the quon-relay target first" >&2; exit 1; }
build_tool office_churn bench/relay/office_churn.cpp -pthread

log=$out/office-relay.log
rm -f "$out/office.sqlite"*
"$relay" --listen 127.0.0.1:0 --db "$out/office.sqlite" --max-per-address "$members" >"$log" 2>&1 &
relay_pid=$!
trap 'kill "$relay_pid" 2>/dev/null || true; wait "$relay_pid" 2>/dev/null || true' EXIT
trap 'exit 1' INT TERM  # so that the relay is stopped on these too
port=$(listening_port "$log" relay)

timeout 180 "$out/office_churn" --port "$port" --members "$members" --churn "${CHURN:-10}" \
  --rename-every "${RENAME_EVERY:-2}"
# The relay's own CPU time over the run: unlike latencies, barely moved by other load.
read -r -a stat <"/proc/$relay_pid/stat"
echo "{\"relay_cpu_seconds\":$(awk "BEGIN{print (${stat[13]}+${stat[14]})/$(getconf CLK_TCK)}")}"
