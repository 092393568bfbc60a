#!/usr/bin/env bash
# Writes the Debian package of the current build into $BUILD/packages/ and
# prints its path. `build-package.sh` after `make build`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
version=$(head -n1 "$root/VERSION")
out="$build/packages"
rm -f "$out"/nuvok_*.deb
(cd "$build" && cpack --config CPackConfig.cmake -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
deb="$out/nuvok_${version}_amd64.deb"
[ -f "$deb" ] || { echo "cpack wrote no $deb" >&2; exit 1; }
echo "$deb"
