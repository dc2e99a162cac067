#!/bin/sh
# Remakes docs/menu.png from a real run: starts build/package/KUBAHOME.EXE in
# an 80 x 25 tmux pane on a scratch machine, captures the screen with its
# colours once the menu stands, and renders the cells to PNG
# (docs/screen_to_svg.py, then rsvg-convert).
# Needs a built package (demo/run.sh or scripts/test.sh), tmux, librsvg2-bin
# and fonts-dejavu-core.
set -eu

case "${1:-}" in
  -h | --help)
    echo "usage: docs/make_menu_screenshot.sh"
    echo "Renders the start menu of build/package into docs/menu.png."
    exit 0
    ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
package="${KUBARIX_BUILD_DIR:-$root/build}/package"
scratch=$(mktemp -d)
session="kubarix-screenshot-$$"
trap 'tmux kill-session -t "$session" 2>/dev/null || true; rm -rf "$scratch"' EXIT

mkdir -p "$scratch/C"
tmux new-session -d -s "$session" -x 80 -y 25 \
  "cd '$package' && env KUBARIX_DRIVE_A='$package' KUBARIX_DRIVE_C='$scratch/C' \
   KUBARIX_PRINTER='$scratch/printer.txt' KUBARIX_SOUND=off COMSPEC='A:\\COMMAND.COM' \
   ./KUBAHOME.EXE; sleep 60"

tries=0
until tmux capture-pane -p -t "$session" | grep -q "beenden"; do
  tries=$((tries + 1))
  [ "$tries" -lt 100 ] || { echo "make_menu_screenshot.sh: the menu did not appear" >&2; exit 1; }
  sleep 0.1
done
sleep 0.3

tmux capture-pane -e -N -p -t "$session" | python3 "$root/docs/screen_to_svg.py" >"$scratch/menu.svg"
rsvg-convert -o "$root/docs/menu.png" "$scratch/menu.svg"
echo "docs/menu.png: $(wc -c <"$root/docs/menu.png") bytes"
