#!/usr/bin/env bash
# Runs the test suites: native (CTest, display tests under Xvfb), web (Vitest)
# end to end (the real program under Xvfb) and the Debian package (built, checked
# and run as installed). `run-tests.sh [native|web|e2e|package]...`
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
suites=("$@")
[ ${#suites[@]} -eq 0 ] && suites=(native web e2e package)

status=0
for suite in "${suites[@]}"; do
  case "$suite" in
    native)
      echo "== native tests"
      (cd "$build" && xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure --timeout 300 -j "$(nproc)") || status=1
      ;;
    web)
      echo "== web tests"
      (cd "$root" && npm run --silent -w web test) || status=1
      (cd "$root" && npm run --silent --if-present -w tools/coordination-server test) || status=1
      ;;
    e2e)
      echo "== end-to-end tests"
      # Under Xvfb and inside a private network namespace: peer traffic stays on this machine.
      (cd "$root" && NUVOK_BUILD="$build" xvfb-run -a -s "-screen 0 1920x1080x24" \
        scripts/in-netns.sh npm run --silent -w tests/e2e test) || status=1
      ;;
    package)
      echo "== package"
      (cd "$root" && BUILD="$build" scripts/check-package.sh) || status=1
      ;;
    *) echo "unknown suite: $suite" >&2; exit 2 ;;
  esac
done
exit $status
