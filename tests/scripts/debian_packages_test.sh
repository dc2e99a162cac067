#!/bin/sh
# scripts/debian_packages.sh on a made-up Debian (dpkg that knows no
# package, apt that only notes how it was called, root or a user whom sudo
# asks for a password): apt asks its
# question whenever standard input is a terminal, also where the output goes
# through a pipe (| tee log); -y only without a terminal to answer, or under
# CI; "Missing Debian packages" is said once; build and tests come without
# apt's recommended packages.
#   debian_packages_test.sh SCRIPT
set -eu
under_test=$1
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
mkdir "$fake/bin"
printf '#!/bin/sh\nexit 1\n' >"$fake/bin/dpkg-query"
printf '#!/bin/sh\necho "  Candidate: 1.0"\n' >"$fake/bin/apt-cache"
printf '#!/bin/sh\necho "apt-get $*" >>"%s/apt-calls"\n' "$fake" >"$fake/bin/apt-get"
# Root, or with FAKE_USER=yes a user of the group sudo.
cat >"$fake/bin/id" <<'END'
#!/bin/sh
if [ "${FAKE_USER:-no}" = no ]; then echo 0; exit; fi
case "$1" in -u) echo 1000 ;; -nG) echo "user sudo" ;; *) echo user ;; esac
END
# sudo wants a password (-n fails), takes it (-v), then runs the command.
cat >"$fake/bin/sudo" <<'END'
#!/bin/sh
case "$1" in -n) exit 1 ;; -v) exit 0 ;; esac
exec "$@"
END
chmod +x "$fake"/bin/*

failed=0
# check NAME EXPECTED-INSTALL-LINE COMMAND: runs COMMAND (a shell line,
# $run standing for the script with the fake commands first on PATH) and
# compares apt's install call and the count of "Missing Debian packages".
check() {
  name=$1 expected=$2 command=$3
  rm -f "$fake/apt-calls" "$fake/said"
  run="env PATH='$fake/bin:$PATH' sh '$under_test' build"
  env -u CI sh -c "$(printf '%s' "$command" | sed "s|\$run|$run|g")" >"$fake/said" 2>&1 </dev/null || true
  install=$(grep ' install ' "$fake/apt-calls" 2>/dev/null || echo "(apt-get install not called)")
  told=$(tr -d '\r' <"$fake/said" | grep -c '^Missing Debian packages:' || true)
  if [ "$install" != "$expected" ] || [ "$told" != 1 ]; then
    echo "FAILED: $name"
    echo "  apt was called: $install"
    echo "  expected:       $expected"
    echo "  \"Missing Debian packages\" said $told times in:"
    sed 's/^/    /' "$fake/said"
    failed=1
  else
    echo "passed: $name"
  fi
}

packages=$(sh "$under_test" --list build)
asked="apt-get install -q --no-install-recommends $packages"
unasked="apt-get install -y -q --no-install-recommends $packages"
# script(1) gives the command a terminal on standard input and output.
check "a terminal" "$asked" "script -qec \"\$run\" /dev/null"
check "a terminal, the output through a pipe" "$asked" "script -qec \"\$run | cat\" /dev/null"
check "no terminal" "$unasked" "\$run"
check "no terminal on standard input" "$unasked" "script -qec \"\$run </dev/null\" /dev/null"
check "a terminal under CI" "$unasked" "script -qec \"CI=1 \$run\" /dev/null"
check "a terminal, a user whom sudo asks for a password" "$asked" \
  "script -qec \"FAKE_USER=yes \$run | cat\" /dev/null"
exit "$failed"
