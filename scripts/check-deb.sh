#!/usr/bin/env bash
# Makes the Debian package from a build folder (default build/), lists it,
# checks it with lintian (any error fails; the warnings are shown) and its
# AppStream metadata with appstreamcli, unpacks it into a scratch root with
# dpkg -x and starts the command from there in a fresh home: --version,
# then one round trip through the start menu in a pseudo-terminal (HEROSHOW
# writes WALHALLA.TXT, the menu ends).
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  -h | --help)
    echo "usage: scripts/check-deb.sh [BUILD-FOLDER]"
    echo "  makes, lists, unpacks and starts the .deb of BUILD-FOLDER (default build)"
    exit 0
    ;;
esac
build="${1:-build}"

# The tools of the packaging purpose in scripts/debian-packages.txt:
# dpkg-shlibdeps works out the package's Depends and needs file(1).
for tool in dpkg-shlibdeps:dpkg-dev file:file lintian:lintian appstreamcli:appstream; do
  if ! command -v "${tool%%:*}" >/dev/null 2>&1; then
    echo "check-deb: ${tool%%:*} is missing (Debian package ${tool#*:};" \
      "scripts/debian_packages.sh packaging installs all the package check needs)" >&2
    exit 1
  fi
done

cmake --build "$build" -j"$(nproc)" --target all
out="$build/debian-package"
rm -rf "$out"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out"
deb=$(ls "$out"/kubarix_*.deb)
dpkg-deb --field "$deb" Package Version Section Depends Recommends
dpkg -c "$deb"

# Debian's own checks. Root is told that lintian would rather not run as
# root; that advice is all lintian says about it.
lintian --fail-on error --display-info "$deb" 2> >(grep -v 'running with root privileges' >&2) ||
  { echo "check-deb: lintian finds errors in $deb" >&2; exit 1; }

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
mkdir -p "$root/home"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml

# Nothing of the caller's settings: a user's first start.
clean=(env -i PATH="$PATH" HOME="$root/home")
"${clean[@]}" "$root/usr/games/kubarix" --version
"${clean[@]}" "$build/tests/e2e/kx_pty_script" \
  'wait:START-Menü des KUBARIX' key:down key:down key:enter \
  'wait:Press Return to start' 'type:\r' \
  'wait:Ausgabe auf' type:a \
  'wait:START-Menü des KUBARIX' key:up key:enter exit:0 \
  -- "$root/usr/games/kubarix"
test -s "$root/home/.local/share/kubarix/A/WALHALLA.TXT"
echo "check-deb: $deb installs and runs"
