#!/usr/bin/env bash
# Real mDNS between two Quon LAN services, each in its own network namespace with
# its own avahi-daemon: they find each other, exchange lines both ways over TCP,
# then one stops and the other sees it leave. Also checks that without a daemon
# the service refuses to start with a clear text.
#   netns_discovery.sh PATH/TO/lan_netns_peer
# Skips (exit 77) without root, a working `ip netns` or avahi-daemon.
set -u
peer=$(realpath "$1")
. "$(dirname "$0")/netns_env.sh"

netns_require || exit 77

work=$(mktemp -d)
trap 'netns_teardown; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
netns_create || { echo "FAIL: cannot create the namespaces"; exit 1; }

fail() {
  echo "FAIL: $1"
  for log in "$work"/*.out "$work"/*.log; do [ -f "$log" ] && { echo "--- $log"; cat "$log"; }; done
  exit 1
}

# Without a daemon the start fails, naming avahi-daemon.
netns_bare "$NS_A" "$peer" no-daemon >"$work/no-daemon.out" 2>&1 \
  || fail "the start without a daemon did not fail with a clear text"
grep -q "^start-failed .*avahi-daemon" "$work/no-daemon.out" || fail "no clear error text without a daemon"

netns_node "$NS_A" quon-a "$VETH_A" "$work" "$peer" echo 1 >"$work/a.out" 2>&1 &
a_pid=$!
netns_node "$NS_B" quon-b "$VETH_B" "$work" "$peer" dial 20 3000 >"$work/b.out" 2>&1 &
b_pid=$!

wait "$b_pid" || fail "the dialling instance did not find its peer or lost lines"
wait "$a_pid" || fail "the echoing instance did not see its peer come and go"

a_id=$(awk '$1 == "started" { print $3 }' "$work/a.out")
b_id=$(awk '$1 == "started" { print $3 }' "$work/b.out")
[ -n "$a_id" ] && [ -n "$b_id" ] || fail "an instance did not start"
grep -q "^seen [0-9]* $a_id\$" "$work/b.out" || fail "B did not find A by mDNS"
grep -q "^seen [0-9]* $b_id " "$work/a.out" || fail "A did not find B by mDNS"
grep -q "^inbound [0-9]* in0 $b_id\$" "$work/a.out" || fail "A did not accept B's connection"
grep -q "^rtt .* n=20 " "$work/b.out" || fail "B did not get all 20 lines echoed"
grep -q "^left [0-9]* $b_id\$" "$work/a.out" || fail "A did not see B leave"

echo "PASS: discovery, lines both ways and departure over real mDNS"
echo "B: $(grep '^rtt' "$work/b.out")"
