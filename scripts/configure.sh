#!/bin/sh
# Configures a build folder, whatever an earlier attempt left there:
#   scripts/configure.sh BUILD-FOLDER [cmake arguments...]
# A configure that failed half-way (a missing compiler or library) leaves a
# CMakeCache.txt without a build system; such a cache is dropped first, so
# the next run starts clean instead of failing on a missing Makefile.
# Configure always runs (it is quick when nothing changed), and its messages
# stay visible so that a missing package is named.
set -eu

case "${1:-}" in
  "" | -h | --help)
    echo "usage: scripts/configure.sh BUILD-FOLDER [cmake arguments...]"
    echo "Runs cmake's configure step for the sources into BUILD-FOLDER, after dropping"
    echo "the cache of an earlier configure that did not finish."
    [ -n "${1:-}" ] || exit 2
    exit 0
    ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
shift

if [ -f "$build/CMakeCache.txt" ] && [ ! -f "$build/Makefile" ] && [ ! -f "$build/build.ninja" ]; then
  echo "configure.sh: $build holds the cache of a configure that did not finish; starting afresh"
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi

cmake -S "$root" -B "$build" "$@"
