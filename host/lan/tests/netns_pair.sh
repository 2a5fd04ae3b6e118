#!/usr/bin/env bash
# Keeps the two test namespaces of netns_env.sh for a program in another
# language: prints "ready NS_A NS_B VETH_A VETH_B" once they exist, and removes
# them (with whatever still runs inside) when its standard input closes.
# Exits 77 with a "SKIP: ..." line where namespaces cannot be made.
set -u
. "$(dirname "$0")/netns_env.sh"

netns_require || exit 77
trap netns_teardown EXIT
trap 'exit 130' INT TERM
netns_create || { echo "FAIL: cannot create the namespaces"; exit 1; }
echo "ready $NS_A $NS_B $VETH_A $VETH_B"
cat >/dev/null
