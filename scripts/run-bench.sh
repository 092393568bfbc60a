#!/usr/bin/env bash
# Prints the benchmark figures recorded in the README's performance section.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
export NUVOK_BUILD=$build

echo "== native benchmarks"
for b in $(find "$build/bench" -maxdepth 3 -type f -executable -name '*bench*' 2>/dev/null | sort); do
  echo "-- $(basename "$b")"
  xvfb-run -a -s "-screen 0 1920x1080x24" "$b"
done

echo "== shell (the real program under Xvfb)"
xvfb-run -a -s "-screen 0 1920x1080x24" node "$root/bench/shell/shell-bench.mjs"

echo "== sync: two programs against two instances of syncthing (private network namespace), and a folder of ${NUVOK_BENCH_BIG_FOLDER_FILES:-100000} files"
(cd "$root" && xvfb-run -a -s "-screen 0 1280x800x24" scripts/in-netns.sh \
  node_modules/.bin/vitest run --config bench/sync/vitest.config.mts)

echo "== remote control: glass to glass between two programs (private network namespace)"
(cd "$root" && xvfb-run -a -s "-screen 0 1920x1080x24" scripts/in-netns.sh \
  node_modules/.bin/vitest run --config bench/remote/vitest.config.mts)
