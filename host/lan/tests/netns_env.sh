# Two network namespaces joined by a veth pair, each able to run a program
# beside its own system D-Bus and avahi-daemon (on a private /run, limited to
# its veth). Nothing here touches the host's own network namespace.
# Source it, then: netns_require || exit 77; netns_create; ...; netns_teardown.

NETNS_PREFIX="quon-lan-$$"
NS_A="$NETNS_PREFIX-a"
NS_B="$NETNS_PREFIX-b"
VETH_A=qlan-a
VETH_B=qlan-b
ADDR_A=10.213.77.1
ADDR_B=10.213.77.2
NETNS_HELPERS="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
NETNS_TIME_LIMIT=${NETNS_TIME_LIMIT:-60}  # seconds for any one program

# Says why the namespaces cannot be made here, if they cannot.
netns_require() {
  local tool
  if [ "$(id -u)" != 0 ]; then echo "SKIP: needs root for network namespaces"; return 1; fi
  for tool in ip unshare avahi-daemon dbus-daemon mount; do
    if ! command -v "$tool" >/dev/null 2>&1 && [ ! -x "/usr/sbin/$tool" ]; then
      echo "SKIP: $tool is not installed"; return 1
    fi
  done
  if ! ip netns add "$NETNS_PREFIX-probe" 2>/dev/null; then echo "SKIP: ip netns does not work here"; return 1; fi
  ip netns del "$NETNS_PREFIX-probe"
}

netns_create() {
  ip netns add "$NS_A"
  ip netns add "$NS_B"
  ip link add "$VETH_A" netns "$NS_A" type veth peer name "$VETH_B" netns "$NS_B"
  ip -n "$NS_A" addr add "$ADDR_A/24" dev "$VETH_A"
  ip -n "$NS_B" addr add "$ADDR_B/24" dev "$VETH_B"
  local ns
  for ns in "$NS_A" "$NS_B"; do
    ip -n "$ns" link set lo up
  done
  ip -n "$NS_A" link set "$VETH_A" up
  ip -n "$NS_B" link set "$VETH_B" up
}

# netns_node NS HOST-NAME INTERFACE WORKDIR PROGRAM ARGS...: runs the program in the
# namespace with its own D-Bus and avahi-daemon; answers the program's status.
netns_node() {
  local ns=$1
  shift
  timeout --kill-after=5 "$NETNS_TIME_LIMIT" \
    ip netns exec "$ns" unshare --mount --propagation private bash "$NETNS_HELPERS/netns_node.sh" "$@"
}

# netns_bare NS PROGRAM ARGS...: runs the program in the namespace with an empty
# private /run, so that no mDNS daemon of any kind is reachable.
netns_bare() {
  local ns=$1
  shift
  timeout --kill-after=5 "$NETNS_TIME_LIMIT" \
    ip netns exec "$ns" unshare --mount --propagation private sh -c 'mount -t tmpfs tmpfs /run && exec "$@"' sh "$@"
}

# Ends whatever still runs in the namespaces (only our own processes live there), then removes them.
netns_teardown() {
  local ns pid
  for ns in "$NS_A" "$NS_B"; do
    ip netns list 2>/dev/null | grep -q "^$ns\b" || continue
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill "$pid" 2>/dev/null; done
    sleep 0.2
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null; done
    ip netns del "$ns" 2>/dev/null
  done
}
