#!/usr/bin/env bash
# Builds everything and runs all tests twice: in the normal build (build/),
# and in a build with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-sanitize/). Installs the Debian packages it needs when some are
# missing. Both builds treat warnings as errors (the CMake presets). Each
# part runs even when an earlier one failed; one summary of all ends it,
# and the exit code is 1 when any part failed.
# shellcheck disable=SC2317  # the parts are called through run_part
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

scripts/debian_packages.sh build tests
jobs=$(nproc)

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

# docs/dependencies.md quotes scripts/debian-packages.txt: the quote and
# the file hold the same lines.
check_quoted_packages() {
  diff -u <(grep -v '^#' scripts/debian-packages.txt) \
    <(awk '/^<!-- scripts\/debian-packages.txt -->$/ { quote = 1; next }
           quote && /^```/ { if (++fences == 2) exit; next }
           quote' docs/dependencies.md) >&2 || {
    echo "test.sh: docs/dependencies.md's quote of scripts/debian-packages.txt differs from the file" >&2
    return 1
  }
}

# One build and its tests: configure with the CMake preset, build, run.
run_suite() {
  local preset=$1 folder=$2
  scripts/configure.sh "$folder" --preset "$preset" &&
    cmake --build "$folder" -j"$jobs" &&
    check_test_names "$folder" &&
    ctest --preset "$preset" -j"$jobs"
}

# Every part runs, whatever an earlier one found; the summary names each.
summary=()
failed=0
run_part() {
  local name=$1
  shift
  echo "=== test.sh: $name"
  if "$@"; then
    summary+=("passed  $name")
  else
    summary+=("FAILED  $name")
    failed=1
  fi
}
format_check() {
  git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror
}

run_part "formatting (clang-format)" format_check
run_part "package list quoted in docs/dependencies.md" check_quoted_packages
run_part "release build and tests (build/)" run_suite release build
run_part "sanitizer build and tests (build-sanitize/)" run_suite sanitize build-sanitize

echo "=== test.sh summary"
printf '  %s\n' "${summary[@]}"
exit "$failed"
