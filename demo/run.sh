#!/bin/sh
# Starts the KUBARIX start menu on a demo machine laid out under build/demo/:
#   drive A: is build/demo/A, a copy of the package folder build/package,
#            brought up to date at each start (the programs and documents;
#            KUBARIX.CFG, WALHALLA.DAT and WALHALLA.TXT there are the demo
#            user's and are kept),
#   drive C: is build/demo/C (the hard disk, empty at first),
#   the printer writes into build/demo/printer.txt (unless KUBARIX_PRINTER
#   names another printer).
# Installs the Debian packages the programs need when some are missing and
# builds the programs (not the tests, not the benchmarks) first, configuring
# only where the build folder is not yet configured so. --fresh starts a
# clean machine.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
# KUBARIX_BUILD_DIR names another build folder (for a second build beside).
build="${KUBARIX_BUILD_DIR:-$root/build}"
machine="$build/demo"

usage() {
  echo "usage: demo/run.sh [--fresh]"
  echo "Builds the programs when needed and starts the start menu on the demo machine"
  echo "under build/demo/ (A: a copy of build/package, C: build/demo/C, the printer"
  echo "build/demo/printer.txt). Missing Debian packages are installed first."
  echo "  --fresh  start with a clean machine: build/demo is removed first"
}

fresh=no
for arg in "$@"; do
  case "$arg" in
    --fresh) fresh=yes ;;
    -h | --help)
      usage
      exit 0
      ;;
    *)
      echo "demo/run.sh: unknown option: $arg (try --help)" >&2
      exit 2
      ;;
  esac
done

"$root/scripts/debian_packages.sh" build

# The demo needs the programs only: no tests, no benchmarks. They are built
# as scripts/test.sh builds them (the release preset), so that the tests
# built later in the same folder find the programs already made, and a
# compiler cache serves both. A build folder configured so already is only
# built (the build itself configures again where a CMakeLists.txt changed).
configured_for_demo() {
  { [ -f "$build/Makefile" ] || [ -f "$build/build.ninja" ]; } &&
    grep -qx 'BUILD_TESTING:BOOL=OFF' "$build/CMakeCache.txt" 2>/dev/null &&
    grep -qx 'KUBARIX_BENCHMARKS:BOOL=OFF' "$build/CMakeCache.txt" 2>/dev/null
}
if ! configured_for_demo; then
  "$root/scripts/configure.sh" "$build" --preset release -DBUILD_TESTING=OFF -DKUBARIX_BENCHMARKS=OFF
fi

# The compiler's lines go into a log, so that the screen before the menu
# ends with what the build did; at a terminal one line counts the percent.
# A build that fails shows the end of the log.
log="$build/demo-build.log"
echo "demo/run.sh: building the programs in $build (the compiler's lines: $log)"
status_file="$build/demo-build.status"
{
  cmake --build "$build" -j"$(nproc)" >"$log" 2>&1
  echo $? >"$status_file"
} &
builder=$!
if [ -t 1 ]; then
  while kill -0 "$builder" 2>/dev/null; do
    percent=$(grep -o '^\[ *[0-9]*%\]' "$log" 2>/dev/null | tail -n 1 | tr -d '[] ')
    printf '\r  %s ' "${percent:-0%}"
    sleep 1
  done
  printf '\r'
fi
wait "$builder" || true
if [ "$(cat "$status_file" 2>/dev/null)" != 0 ]; then
  tail -n 30 "$log" >&2
  echo "demo/run.sh: the build failed; its whole log: $log" >&2
  exit 1
fi
echo "demo/run.sh: built; the start menu of the demo machine follows (its last item leaves it)"

if [ "$fresh" = yes ]; then
  rm -rf "$machine"
fi
mkdir -p "$machine/A" "$machine/C"

# Drive A: gets what the package has that is newer than its copy; the files
# the programs write there belong to the demo user and stay.
for entry in "$build/package"/*; do
  name=$(basename "$entry")
  case "$name" in
    KUBARIX.CFG | WALHALLA.TXT) continue ;;
    WALHALLA.DAT) [ -e "$machine/A/$name" ] && continue ;;
  esac
  cp -R -p -u "$entry" "$machine/A/"
done

# Only the two drives of the demo machine exist.
for letter in A B C D E F G H I J K L M N O P Q R S T U V W X Y Z; do
  unset "KUBARIX_DRIVE_$letter"
done
export KUBARIX_DRIVE_A="$machine/A"
export KUBARIX_DRIVE_C="$machine/C"
# A printer the user has set (KUBARIX_PRINTER='|lp') stays theirs.
export KUBARIX_PRINTER="${KUBARIX_PRINTER:-$machine/printer.txt}"
export COMSPEC='A:\COMMAND.COM'

cd "$machine/A"
exec ./KUBAHOME.EXE
