#!/bin/sh
# Remakes docs/hall-of-fame-print.png from a real print: starts a CUPS server
# of its own in a scratch folder (tests/printing/cups_server.sh) with a
# cups-pdf queue, has build/package/HEROSHOW.EXE print the seed hall of fame
# to it (D) in an 80 x 25 tmux pane, and renders page 1 of the PDF with
# pdftoppm.
# Needs root (cupsd runs the backends as root), a built package (demo/run.sh
# or scripts/test.sh), cups, printer-driver-cups-pdf, poppler-utils and tmux.
set -eu

case "${1:-}" in
  -h | --help)
    echo "usage: docs/make_print_picture.sh   (as root)"
    echo "Prints the hall of fame of build/package through cups-pdf and renders"
    echo "page 1 into docs/hall-of-fame-print.png."
    exit 0
    ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
package="${KUBARIX_BUILD_DIR:-$root/build}/package"
[ "$(id -u)" -eq 0 ] || { echo "make_print_picture.sh: run it as root" >&2; exit 1; }
[ -x "$package/HEROSHOW.EXE" ] || { echo "make_print_picture.sh: no $package/HEROSHOW.EXE" >&2; exit 1; }

scratch=$(mktemp -d)
chmod 755 "$scratch"
session="kubarix-print-$$"
server=
cleanup() {
  tmux kill-session -t "$session" 2>/dev/null || true
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# Waits up to 30 s for a condition (a shell command).
await() {
  tries=0
  until eval "$1"; do
    tries=$((tries + 1))
    [ "$tries" -lt 300 ] || { echo "make_print_picture.sh: $2" >&2; exit 1; }
    sleep 0.1
  done
}

mkdir -p "$scratch/cups" "$scratch/A" "$scratch/C"
"$root/tests/printing/cups_server.sh" "$scratch/cups" >"$scratch/cupsd.out" 2>&1 &
server=$!
export CUPS_SERVER="$scratch/cups/cups.sock"
await '[ -S "$CUPS_SERVER" ] && lpstat -r >/dev/null 2>&1' "cupsd did not start"
lpadmin -p PDF -E -v kxpdf:/ -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd 2>/dev/null

cp -R "$package"/. "$scratch/A/"
tmux new-session -d -s "$session" -x 80 -y 25 \
  "cd '$scratch/A' && env KUBARIX_DRIVE_A='$scratch/A' KUBARIX_DRIVE_C='$scratch/C' \
   KUBARIX_PRINTER=cups:PDF CUPS_SERVER='$CUPS_SERVER' KUBARIX_SOUND=off \
   KUBARIX_PAUSE_SCALE=0 COMSPEC='A:\\COMMAND.COM' ./HEROSHOW.EXE; sleep 60"
await 'tmux capture-pane -p -t "$session" | grep -q "Press Return"' "no title screen"
tmux send-keys -t "$session" Enter
await 'tmux capture-pane -p -t "$session" | grep -q "rucker"' "no question for the output"
tmux send-keys -t "$session" d
await 'ls "$scratch/cups/pdf/"*.pdf >/dev/null 2>&1 && [ -z "$(lpstat -W not-completed -o PDF)" ]' \
  "no PDF came out"

pdf=$(ls "$scratch/cups/pdf/"*.pdf | head -n 1)
pdfinfo "$pdf" | grep '^Pages:'
# cups-pdf's Type 3 fonts make poppler warn about every glyph.
pdftoppm -png -r 60 -f 1 -l 1 -singlefile "$pdf" "$scratch/page" 2>/dev/null
cp "$scratch/page.png" "$root/docs/hall-of-fame-print.png"
echo "docs/hall-of-fame-print.png: $(wc -c <"$root/docs/hall-of-fame-print.png") bytes"
