#!/usr/bin/env bash
# Starts the program for development, with the local coordination server when
# the project has one. Uses the real display when there is one, else Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}

server_pid=
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true; }
trap cleanup EXIT

if [ -f "$root/tools/coordination-server/server.mjs" ]; then
  port=${NUVOK_SERVER_PORT:-8787}
  # The server offers the next patch release with a harmless package of its own,
  # so the update dialog can be tried; NUVOK_OFFER_UPDATE= (empty) turns that off.
  IFS=. read -r major minor patch < "$root/VERSION"
  offer=${NUVOK_OFFER_UPDATE-$major.$minor.$((patch + 1))}
  node "$root/tools/coordination-server/server.mjs" --port "$port" ${offer:+--offer-update "$offer"} &
  server_pid=$!
  export NUVOK_SERVER_URL="http://127.0.0.1:$port"
  echo "coordination server on $NUVOK_SERVER_URL"
fi

if [ -n "${DISPLAY:-}" ]; then
  "$build/nuvok" "$@"
else
  echo "no display: running under Xvfb"
  xvfb-run -a -s "-screen 0 1920x1080x24" "$build/nuvok" "$@"
fi
