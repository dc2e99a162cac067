#!/usr/bin/env bash
# Makes the Debian package from a build folder (default build/), lists it,
# unpacks it into a scratch root with dpkg -x and starts the command from
# there in a fresh home: --version, then one round trip through the start
# menu in a pseudo-terminal (HEROSHOW writes WALHALLA.TXT, the menu ends).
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

cmake --build "$build" -j"$(nproc)" --target all
out="$build/debian-package"
rm -rf "$out"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out"
deb=$(ls "$out"/kubarix_*.deb)
dpkg-deb --field "$deb" Package Version Section Depends Recommends
dpkg -c "$deb"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
mkdir -p "$root/home"

# Nothing of the caller's settings: a user's first start.
clean=(env -i PATH="$PATH" HOME="$root/home")
"${clean[@]}" "$root/usr/bin/kubarix" --version
"${clean[@]}" "$build/tests/e2e/kx_pty_script" \
  'wait:START-Menü des KUBARIX' key:down key:down key:enter \
  'wait:Press Return to start' 'type:\r' \
  'wait:Ausgabe auf' type:a \
  'wait:START-Menü des KUBARIX' key:up key:enter exit:0 \
  -- "$root/usr/bin/kubarix"
test -s "$root/home/.local/share/kubarix/A/WALHALLA.TXT"
echo "check-deb: $deb installs and runs"
