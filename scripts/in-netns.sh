#!/usr/bin/env bash
# Runs a command inside a private network namespace made for it: loopback plus a
# veth pair with a default route, so WebRTC gathers host candidates while no
# packet can leave the machine. The machine's own interfaces and routes are
# never touched.
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: in-netns.sh <command> [args...]" >&2
  exit 2
fi
if [ "${NUVOK_IN_NETNS:-}" = 1 ]; then
  exec "$@"
fi
exec unshare --net -- bash -c '
  set -euo pipefail
  ip link set lo up
  ip link add nvk0 type veth peer name nvk1
  ip addr add 10.213.0.1/24 dev nvk0
  ip addr add 10.213.0.2/24 dev nvk1
  ip link set nvk0 up
  ip link set nvk1 up
  ip route add default via 10.213.0.2 dev nvk0 2>/dev/null || ip route add default dev nvk0
  export NUVOK_IN_NETNS=1
  exec "$@"
' in-netns "$@"
