#!/usr/bin/env bash
# Builds the Debian package of the current build and checks it: lintian, the
# desktop entry, the AppStream metadata, exactly the expected files, then
# unpacks it into a scratch root and runs the installed program there as an
# ordinary user (tests/e2e/installed-package.pkg.ts). As root, that user is a
# throwaway system account made for the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}

deb=$("$root/scripts/build-package.sh")
echo "package: $deb ($(stat -c %s "$deb") bytes)"
dpkg-deb -f "$deb" Depends

# Lintian refuses nothing it reports: every tag is mended or explained in packaging/lintian-overrides.
lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$deb" 2> >(grep -v 'running with root privileges' >&2)

scratch=$(mktemp -d /tmp/nuvok-package-root-XXXXXX)
user=
cleanup() {
  rm -rf "$scratch"
  [ -n "$user" ] && userdel "$user" 2>/dev/null || true
}
trap cleanup EXIT
chmod 755 "$scratch"
dpkg-deb -x "$deb" "$scratch"

desktop-file-validate "$scratch/usr/share/applications/app.nuvok.desktop.desktop"
appstreamcli validate-tree --no-net --pedantic "$scratch"

# Nothing from the build tree or the test suites goes in.
expected='usr/bin/nuvok
usr/share/applications/app.nuvok.desktop.desktop
usr/share/doc/nuvok/changelog.gz
usr/share/doc/nuvok/copyright
usr/share/icons/hicolor/128x128/apps/app.nuvok.desktop.png
usr/share/icons/hicolor/256x256/apps/app.nuvok.desktop.png
usr/share/icons/hicolor/32x32/apps/app.nuvok.desktop.png
usr/share/icons/hicolor/scalable/apps/app.nuvok.desktop.svg
usr/share/lintian/overrides/nuvok
usr/share/man/man1/nuvok.1.gz
usr/share/metainfo/app.nuvok.desktop.metainfo.xml'
actual=$(cd "$scratch" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
if [ "$actual" != "$(LC_ALL=C sort <<<"$expected")" ]; then
  echo "the package holds other files than expected:" >&2
  diff <(LC_ALL=C sort <<<"$expected") <(echo "$actual") >&2 || true
  exit 1
fi
if grep -a -q -e "$root" -e "$build" "$scratch/usr/bin/nuvok"; then
  echo "the installed program names the build folder" >&2
  exit 1
fi

if [ "$(id -u)" -eq 0 ]; then
  user=nuvok-pkgtest-$$
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
fi
# No packet leaves the machine: the page's default server is not on it.
cd "$root"
NUVOK_PACKAGE_ROOT="$scratch" NUVOK_PACKAGE_USER="$user" scripts/in-netns.sh \
  node_modules/.bin/vitest run --config tests/e2e/vitest.package.config.ts
