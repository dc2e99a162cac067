#!/usr/bin/env bash
# Builds everything and runs all tests twice: in the normal build (build/),
# and in a build with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-sanitize/). Installs the Debian packages it needs when some are
# missing. Both builds treat warnings as errors (the CMake presets).
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  "") ;;
  -h | --help)
    echo "usage: scripts/test.sh"
    echo "Checks the formatting, builds the programs and tests in build/ and in"
    echo "build-sanitize/ (AddressSanitizer and UBSan), and runs all tests in both."
    echo "Missing Debian packages are installed first."
    exit 0
    ;;
  *)
    echo "scripts/test.sh: unknown argument: $1 (try --help)" >&2
    exit 2
    ;;
esac

scripts/debian_packages.sh cmake g++ make pkg-config gettext libsdl2-dev libncurses-dev \
  libgtest-dev libgmock-dev libvterm-dev clang-format
jobs=$(nproc)

# The sources are formatted as .clang-format says.
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

# Test names must read the same in every build: each parameterised case has
# a name of its own, not an index or the bytes of its parameter.
check_test_names() {
  local names
  names=$(ctest --test-dir "$1" -N)
  if grep -E 'object <|GetParam|/[0-9]+$' <<<"$names"; then
    echo "test.sh: the tests above have no readable name (give the suite a name generator)" >&2
    return 1
  fi
}

# One build and its tests: configure with the CMake preset, build, run.
run_suite() {
  local preset=$1 folder=$2
  scripts/configure.sh "$folder" --preset "$preset"
  cmake --build "$folder" -j"$jobs"
  check_test_names "$folder"
  ctest --preset "$preset" -j"$jobs"
}

run_suite release build
run_suite sanitize build-sanitize
