# Shared by the relay benchmarks: source it after `cd` to the repository root and setting $out.

# listening_port LOG NAME: waits up to 10 s for the relay's "listening on HOST:PORT" line in LOG
# and prints PORT; without it, shows the log and fails.
listening_port() {
  local log=$1 name=$2 port=
  for _ in $(seq 100); do
    port=$(grep -o 'listening on [0-9.]*:[0-9]*' "$log" | head -1 | sed 's/.*://') || true
    if [[ -n $port ]]; then
      echo "$port"
      return
    fi
    sleep 0.1
  done
  echo "$name did not start:" >&2
  cat "$log" >&2
  return 1
}

# build_tool NAME SOURCE [LINK FLAGS…]: compiles a stand-alone load generator into $out/NAME
# unless it is newer than SOURCE and the headers beside it.
build_tool() {
  local name=$1 source=$2 input
  shift 2
  for input in "$source" "$(dirname "$source")"/*.h; do
    if [[ ! -x $out/$name || $input -nt $out/$name ]]; then
      g++ -std=c++20 -O2 -DNDEBUG "$source" "$@" -o "$out/$name"
      return
    fi
  done
}
