#!/usr/bin/env bash
# Builds everything and runs all tests twice: in the normal build (build/),
# and in a build with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-sanitize/). Installs the Debian packages it needs when some are
# missing. Both builds treat warnings as errors (the CMake presets). Each
# part runs even when an earlier one failed; one summary of all ends it,
# with the tests skipped and why, and the exit code is 1 when any part
# failed.
# The tests run with a HOME of their own that nobody may write into, and
# without the caller's XDG folders: a test that writes into the home of
# whoever runs them fails its suite.
# KUBARIX_TEST_SUITES=release runs the release suite alone (the clean root
# of scripts/check-fresh-debian.sh, where the host's sanitizer suite has
# already passed on the same commit); the summary says so.
# shellcheck disable=SC2317  # the parts are called through run_part
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  "") ;;
  -h | --help)
    echo "usage: scripts/test.sh"
    echo "Checks the formatting, builds the programs and tests in build/ and in"
    echo "build-sanitize/ (AddressSanitizer and UBSan), and runs all tests in both."
    echo "Missing Debian packages are installed first. The tests run with a HOME that"
    echo "must stay empty; the summary counts the skipped tests and names why."
    echo "KUBARIX_TEST_SUITES=release builds and runs the release suite alone."
    exit 0
    ;;
  *)
    echo "scripts/test.sh: unknown argument: $1 (try --help)" >&2
    exit 2
    ;;
esac

scripts/debian_packages.sh build tests
jobs=$(nproc)
suites=${KUBARIX_TEST_SUITES:-release sanitize}

# The home the tests see: empty, and not writable (for root, whom file modes
# do not stop, mounted read-only where root may mount; emptiness is checked
# after each suite in any case).
test_home=$(mktemp -d "${TMPDIR:-/tmp}/kubarix-test-home.XXXXXX")
chmod 0555 "$test_home"
home_mounted=no
if [ "$(id -u)" -eq 0 ] && mount --bind "$test_home" "$test_home" 2>/dev/null; then
  home_mounted=yes
  mount -o remount,bind,ro "$test_home" 2>/dev/null || true
fi
remove_test_home() {
  [ "$home_mounted" = no ] || umount "$test_home" 2>/dev/null || true
  chmod -R u+w "$test_home" 2>/dev/null || true
  rm -rf "$test_home"
}
trap remove_test_home EXIT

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

# The suite's tests, with the test home; fails where anything was written
# into it.
run_tests() {
  local preset=$1 status=0 written
  env -u XDG_DATA_HOME -u XDG_STATE_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME \
    HOME="$test_home" ctest --preset "$preset" -j"$jobs" || status=$?
  written=$(find "$test_home" -mindepth 1 | head -n 20)
  if [ -n "$written" ]; then
    echo "test.sh: tests wrote into the home they were given (HOME=$test_home):" >&2
    echo "$written" >&2
    return 1
  fi
  return "$status"
}

# The skipped tests of a build folder's last run, counted by reason.
skipped=()
count_skipped() {
  local folder=$1 log="$1/Testing/Temporary/LastTest.log" lines
  [ -f "$log" ] || return 0
  lines=$(awk -f scripts/skipped_tests.awk "$log" | sort)
  [ -n "$lines" ] || return 0
  skipped+=("$folder/: $(wc -l <<<"$lines") skipped")
  while IFS= read -r reason; do
    local tests count
    tests=$(awk -F '\t' -v r="$reason" '$1 == r { print $2 }' <<<"$lines")
    count=$(wc -l <<<"$tests")
    skipped+=("  $count × $reason: $(head -n 3 <<<"$tests" | tr '\n' ' ' | sed 's/ $//')$( ((count > 3)) && echo " and $((count - 3)) more")")
  done < <(cut -f 1 <<<"$lines" | uniq)
}

# One build and its tests: configure with the CMake preset, build, run.
# A suite that passed on a commit with no changes beside it leaves the
# commit in FOLDER/kubarix-suite-passed (scripts/check-fresh-debian.sh reads
# the sanitizer suite's).
run_suite() {
  local preset=$1 folder=$2 status=0
  rm -f "$folder/kubarix-suite-passed"
  scripts/configure.sh "$folder" --preset "$preset" &&
    cmake --build "$folder" -j"$jobs" &&
    check_test_names "$folder" &&
    run_tests "$preset" || status=$?
  count_skipped "$folder"
  if [ "$status" = 0 ] && [ -z "$(git status --porcelain 2>/dev/null)" ]; then
    git rev-parse HEAD >"$folder/kubarix-suite-passed" 2>/dev/null || true
  fi
  return "$status"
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
for suite in $suites; do
  case "$suite" in
    release) run_part "release build and tests (build/)" run_suite release build ;;
    sanitize) run_part "sanitizer build and tests (build-sanitize/)" run_suite sanitize build-sanitize ;;
    *)
      echo "test.sh: KUBARIX_TEST_SUITES names no suite \"$suite\" (release, sanitize)" >&2
      exit 2
      ;;
  esac
done
[[ " $suites " == *" sanitize "* ]] ||
  summary+=("left out: sanitizer build and tests (KUBARIX_TEST_SUITES=$suites)")

echo "=== test.sh summary"
printf '  %s\n' "${summary[@]}"
if [ ${#skipped[@]} -gt 0 ]; then
  echo "  skipped tests, by reason:"
  printf '    %s\n' "${skipped[@]}"
else
  echo "  no test was skipped"
fi
exit "$failed"
