#!/bin/sh
# Makes sure the Debian packages named on the command line are installed:
#   scripts/debian_packages.sh PACKAGE...
# Asks dpkg which of them are missing; for those it prints the one
# apt-get install line and runs it, as root directly, else through sudo.
# On a system without dpkg it only names the packages and goes on.
set -eu

case "${1:-}" in
  -h | --help)
    echo "usage: scripts/debian_packages.sh PACKAGE..."
    echo "Installs those of the Debian packages that are missing (apt-get, through sudo"
    echo "when not root). The demo and the test script call it with what they need."
    exit 0
    ;;
esac

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "Not a Debian system: make sure these (or your system's equivalents) are installed: $*" >&2
  exit 0
fi

missing=
for package in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done
[ -n "$missing" ] || exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=
elif command -v sudo >/dev/null 2>&1; then
  as_root=sudo
else
  echo "Missing Debian packages:$missing" >&2
  echo "Install them as root with:" >&2
  echo "  apt-get install -y$missing" >&2
  exit 1
fi

echo "Missing Debian packages:$missing"
echo "Running: ${as_root:+$as_root }apt-get install -y$missing"
# shellcheck disable=SC2086  # the package list splits on purpose
if ! $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing; then
  # A fresh machine has no package lists yet.
  echo "Running: ${as_root:+$as_root }apt-get update, then the install again"
  $as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
  # shellcheck disable=SC2086
  $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing
fi
