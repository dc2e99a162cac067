#!/bin/sh
# Remakes docs/game.png from a real run: starts build/package/KUBARIX.EXE in
# an 80 x 25 tmux pane on a scratch copy of the package (KUBARIX.CFG: the
# arrow keys, VGA medium, white frames), with a fixed seed and the game's
# clock standing (KUBARIX_PAUSE_SCALE=0, so the stones fall only by the
# keys), plays a few stones, captures the screen with its colours and
# renders the cells to PNG (docs/screen_to_svg.py, then rsvg-convert).
# Needs a built package, tmux, librsvg2-bin and fonts-dejavu-core.
set -eu

case "${1:-}" in
  -h | --help)
    echo "usage: docs/make_game_screenshot.sh"
    echo "Renders a game under way of build/package/KUBARIX.EXE into docs/game.png."
    exit 0
    ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
package="${KUBARIX_BUILD_DIR:-$root/build}/package"
scratch=$(mktemp -d)
session="kubarix-game-screenshot-$$"
trap 'tmux kill-session -t "$session" 2>/dev/null || true; rm -rf "$scratch"' EXIT

mkdir -p "$scratch/A" "$scratch/C"
cp -p "$package"/* "$scratch/A/"
printf '\113\001\115\001\110\001\120\001\001\001\001\002\000' >"$scratch/A/KUBARIX.CFG"
tmux new-session -d -s "$session" -x 80 -y 25 \
  "cd '$scratch/A' && env KUBARIX_DRIVE_A='$scratch/A' KUBARIX_DRIVE_C='$scratch/C' \
   KUBARIX_PRINTER='$scratch/printer.txt' KUBARIX_SOUND=off KUBARIX_SEED=7 \
   KUBARIX_PAUSE_SCALE=0 ./KUBARIX.EXE; sleep 60"

wait_for() {
  tries=0
  until tmux capture-pane -p -t "$session" | grep -q "$1"; do
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || { echo "make_game_screenshot.sh: \"$1\" did not appear" >&2; exit 1; }
    sleep 0.1
  done
}

wait_for "Spielbeginn"
tmux send-keys -t "$session" Enter
wait_for "Punkte"
# A few stones spread over the shaft, then one on its way down.
for keys in "Left Left Left Left Space" "Right Right Right Right Space" "Up Space" \
  "Up Left Left Space" "Right Right Space" "Left Left Left Left Left Space" \
  "Up Right Right Right Space" "Space" "Up Right Right Right Right Right Space" \
  "Left Space" "Up Up Left Left Left Space" "7 7 7 7 7 7"; do
  # shellcheck disable=SC2086
  tmux send-keys -t "$session" $keys
  sleep 0.2
done
sleep 0.3

tmux capture-pane -e -N -p -t "$session" | python3 "$root/docs/screen_to_svg.py" >"$scratch/game.svg"
rsvg-convert -o "$root/docs/game.png" "$scratch/game.svg"
echo "docs/game.png: $(wc -c <"$root/docs/game.png") bytes"
