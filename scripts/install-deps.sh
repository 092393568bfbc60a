#!/usr/bin/env bash
# Installs everything the project needs on Debian 12: the packages listed in
# scripts/debian-packages.txt (with --bench also scripts/bench-packages.txt) and
# the npm packages pinned by package-lock.json.
# Safe to run again: it only installs what is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

lists=("$root/scripts/debian-packages.txt")
[ "${1:-}" = --bench ] && lists+=("$root/scripts/bench-packages.txt")
mapfile -t wanted < <(cat "${lists[@]}" | grep -v -E '^\s*(#|$)')
missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if ! command -v node >/dev/null || ! node -e 'const [a,b]=process.versions.node.split(".").map(Number);process.exit(a>20||(a===20&&b>=19)?0:1)'; then
  missing+=(nodejs npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing Debian packages (run as root or install them): ${missing[*]}" >&2
    exit 1
  fi
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# npm: one lock for the page, the coordination server and the end-to-end tests.
# Native modules (the server's SQLite binding) build from their source here: a
# prebuilt download would come from outside the package registry.
stamp="$root/node_modules/.nuvok-lock-stamp"
if [ ! -f "$stamp" ] || ! cmp -s "$root/package-lock.json" "$stamp"; then
  (cd "$root" && npm_config_build_from_source=true npm ci --no-audit --no-fund)
  cp "$root/package-lock.json" "$stamp"
fi
