#!/usr/bin/env bash
# Command (as root, from the repository root, after building):
#   bench/lan/discovery_and_rtt.sh build/host/lan/tests/lan_netns_peer
#
# Two LAN services in two network namespaces joined by a veth pair, each with its
# own D-Bus and avahi-daemon (nothing runs on the host's own interfaces). Measures:
#   1. discovery: from the second instance's lan_start to the first instance's
#      "lan-peers" naming it; the second instance is started 5 times against a
#      daemon that stays up, median reported;
#   2. line round trip over the LAN link (a line sent, echoed back by the other
#      instance's event loop), against a plain TCP line echo over the same veth.
set -u
peer=$(realpath "${1:?usage: $0 PATH/TO/lan_netns_peer}")
rounds=5
lines=200
. "$(dirname "$0")/../../host/lan/tests/netns_env.sh"
NETNS_TIME_LIMIT=150

netns_require || exit 77
work=$(mktemp -d)
trap 'netns_teardown; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
netns_create || exit 1

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "n/a"; else print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
wait_for() {  # FILE PATTERN
  for _ in $(seq 100); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  echo "gave up waiting for '$2' in $1" >&2
  cat "$1" >&2
  exit 1
}

# The first instance echoes lines and stays until every second instance has come and gone.
netns_node "$NS_A" quon-a "$VETH_A" "$work" "$peer" echo "$rounds" >"$work/a.out" 2>&1 &
a_pid=$!
timeout "$NETNS_TIME_LIMIT" ip netns exec "$NS_A" "$peer" tcp-echo-server >"$work/tcp-server.out" 2>&1 &
wait_for "$work/a.out" "^started "
wait_for "$work/tcp-server.out" "^listening "
tcp_port=$(awk '$1 == "listening" { print $3 }' "$work/tcp-server.out")

# The second side: one daemon for all rounds; each round a new instance dials, then leaves.
script="for round in \$(seq $rounds); do sleep 1; '$peer' dial $lines 4000 >'$work/b'\$round.out 2>&1 || exit 1; done"
script+="; '$peer' tcp-echo-client $ADDR_A $tcp_port $((lines * rounds)) >'$work/tcp-client.out' 2>&1"
netns_node "$NS_B" quon-b "$VETH_B" "$work" bash -c "$script" || { cat "$work"/*.out; exit 1; }
wait "$a_pid" || { echo "the first instance did not see every second instance leave" >&2; cat "$work/a.out"; exit 1; }

for round in $(seq "$rounds"); do
  b_out="$work/b$round.out"
  started_at=$(awk '$1 == "starting" { print $2 }' "$b_out")
  id=$(awk '$1 == "started" { print $3 }' "$b_out")
  seen_at=$(awk -v id="$id" '$1 == "seen" && $3 == id { print $2 }' "$work/a.out")
  echo "$(( (seen_at - started_at) / 1000 ))" >>"$work/discovery_us"
  sed -n 's/^rtt .* median_us=\([0-9.]*\).*/\1/p' "$b_out" >>"$work/lan_rtt_us"
done
sed -n 's/^rtt .* median_us=\([0-9.]*\).*/\1/p' "$work/tcp-client.out" >"$work/tcp_rtt_us"

echo "discovery (lan_start of the second instance -> \"lan-peers\" at the first), ms per round:"
awk '{ printf "  %.0f\n", $1 / 1000 }' "$work/discovery_us"
echo "  median: $(median <"$work/discovery_us" | awk '{ printf "%.0f", $1 / 1000 }') ms"
echo "line round trip over the LAN link, median of $rounds x $lines lines: $(median <"$work/lan_rtt_us") us"
echo "plain TCP line echo over the same veth, $((lines * rounds)) lines: $(cat "$work/tcp_rtt_us") us"
