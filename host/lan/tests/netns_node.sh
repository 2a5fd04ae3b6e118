# Runs inside one test namespace, in a private mount namespace:
#   netns_node.sh HOST-NAME INTERFACE WORKDIR PROGRAM ARGS...
# Mounts a fresh /run, starts a system D-Bus and an avahi-daemon that serves only
# INTERFACE, runs the program, and ends both daemons whatever happens.
set -u
host_name=$1 interface=$2 work=$3
shift 3

dbus_pid= avahi_pid= program_pid=
stop_all() {
  for pid in $program_pid $avahi_pid $dbus_pid; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
}
trap stop_all EXIT
trap 'exit 143' TERM INT

mount -t tmpfs tmpfs /run || exit 1
mkdir -p /run/dbus /run/avahi-daemon

config="$work/avahi-$host_name.conf"
cat >"$config" <<CONF
[server]
host-name=$host_name
use-ipv6=no
allow-interfaces=$interface
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
CONF

dbus_pid=$(dbus-daemon --system --fork --print-pid) || exit 1
avahi-daemon -f "$config" --no-drop-root --no-chroot --no-rlimits >"$work/avahi-$host_name.log" 2>&1 &
avahi_pid=$!
for _ in $(seq 50); do
  avahi-daemon -c 2>/dev/null && break
  sleep 0.1
done
if ! avahi-daemon -c 2>/dev/null; then
  echo "avahi-daemon did not start in $host_name" >&2
  exit 1
fi

"$@" &
program_pid=$!
wait "$program_pid"
status=$?
program_pid=
exit "$status"
