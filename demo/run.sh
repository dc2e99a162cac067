#!/bin/sh
# Starts the KUBARIX start menu on a demo machine:
#   drive A: is build/package (the floppy with the package),
#   drive C: is build/demo-c (the hard disk, empty at first),
#   the printer writes into build/demo-printer.txt.
# Builds first when needed. --fresh empties the hard disk and the printer
# file before the start.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
# KUBARIX_BUILD_DIR names another build folder (for a second build beside).
build="${KUBARIX_BUILD_DIR:-$root/build}"

fresh=no
for arg in "$@"; do
  case "$arg" in
    --fresh) fresh=yes ;;
    -h | --help)
      echo "usage: demo/run.sh [--fresh]"
      echo "  --fresh  start with an empty drive C: and an empty printer file"
      exit 0
      ;;
    *)
      echo "demo/run.sh: unknown option: $arg (try --help)" >&2
      exit 2
      ;;
  esac
done

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build"
fi
cmake --build "$build" -j"$(nproc)"

if [ "$fresh" = yes ]; then
  rm -rf "$build/demo-c"
  rm -f "$build/demo-printer.txt"
fi
mkdir -p "$build/demo-c"

# Only the two drives of the demo machine exist.
for letter in A B C D E F G H I J K L M N O P Q R S T U V W X Y Z; do
  unset "KUBARIX_DRIVE_$letter"
done
export KUBARIX_DRIVE_A="$build/package"
export KUBARIX_DRIVE_C="$build/demo-c"
export KUBARIX_PRINTER="$build/demo-printer.txt"
export COMSPEC='A:\COMMAND.COM'

cd "$build/package"
exec ./KUBAHOME.EXE
