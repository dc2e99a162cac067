#!/bin/sh
# Makes sure the Debian packages of the named purposes are installed:
#   scripts/debian_packages.sh [--yes] PURPOSE...
#   scripts/debian_packages.sh --list PURPOSE...
# The purposes and their packages are the lines of
# scripts/debian-packages.txt (build, tests, packaging, ci, screenshots).
# Asks dpkg which packages are missing and installs those with apt-get: as
# root directly, else through sudo. A person at a terminal sees apt's list
# and answers its question whenever standard input is a terminal, also
# where the output goes through a pipe (| tee log); apt-get -y only where
# nobody is there to answer (--yes, CI set in the environment, or standard
# input not a terminal). A user who may not use sudo
# (not in the group sudo, or turned away at the one password question) is
# told once which packages to ask an administrator for.
# The packages of build and tests are installed without apt's recommended
# packages: the list names all the build and the tests need, and a
# newcomer's first command is not to bring a hundred packages more. The
# other purposes (CUPS and its filters, lintian) keep them.
# On a system without dpkg it only names the packages and goes on.
set -eu

list_file="$(cd "$(dirname "$0")" && pwd)/debian-packages.txt"

usage() {
  echo "usage: scripts/debian_packages.sh [--yes] PURPOSE...   install what is missing"
  echo "       scripts/debian_packages.sh --list PURPOSE...    print the packages"
  echo "Purposes and their Debian packages: the lines of scripts/debian-packages.txt"
  echo "($(sed -n 's/^\([a-z-]*\):.*/\1/p' "$list_file" | tr '\n' ' ' | sed 's/ $//'))."
  echo "Missing packages are installed with apt-get, through sudo when not root;"
  echo "apt asks before it installs unless --yes is given, CI is set or standard input"
  echo "is not a terminal (nobody there to answer)."
}

mode=install
assume_yes=no
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help)
      usage
      exit 0
      ;;
    --list) mode=list ;;
    --yes | -y) assume_yes=yes ;;
    -*)
      echo "debian_packages.sh: unknown option: $1 (try --help)" >&2
      exit 2
      ;;
    *) break ;;
  esac
  shift
done
if [ $# -eq 0 ]; then
  usage >&2
  exit 2
fi

packages=
recommends=no
for purpose in "$@"; do
  case "$purpose" in
    build | tests) ;;
    *) recommends=yes ;;
  esac
  line=$(grep "^$purpose:" "$list_file" || true)
  if [ -z "$line" ]; then
    echo "debian_packages.sh: no purpose \"$purpose\" in $list_file (try --help)" >&2
    exit 2
  fi
  packages="$packages ${line#*:}"
done
# One line, each package once, in the order of the file.
# shellcheck disable=SC2086  # the package list splits on purpose
packages=$(printf '%s\n' $packages | awk '!seen[$0]++' | tr '\n' ' ' | sed 's/ $//')

if [ "$mode" = list ]; then
  echo "$packages"
  exit 0
fi

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "Not a Debian system: make sure these (or your system's equivalents) are installed: $packages" >&2
  exit 0
fi

missing=
for package in $packages; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done
[ -n "$missing" ] || exit 0
missing=${missing# }

# Whoever can answer apt is asked: standard input decides, not where the
# output goes.
if [ "$assume_yes" = no ] && { [ -n "${CI:-}" ] || ! [ -t 0 ]; }; then
  assume_yes=yes
fi

# The list of what is missing is told once, whichever way the script goes.
told_missing=no
tell_missing() {
  [ "$told_missing" = yes ] || echo "Missing Debian packages: $missing"
  told_missing=yes
}

# Tells, once, why the packages cannot be installed from here and what an
# administrator must install, and stops.
ask_an_administrator() {
  tell_missing >&2
  echo "$1" >&2
  echo "Ask an administrator to install them with:" >&2
  echo "  apt-get install $missing" >&2
  [ -z "${2:-}" ] || echo "$2" >&2
  exit 1
}

as_root=
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || ask_an_administrator "There is no sudo here to install them."
  as_root=sudo
  # Without a question first: rights that need no password, or rights
  # still remembered from a password typed a moment ago.
  if ! sudo -n true 2>/dev/null; then
    # Without the password sudo tells nothing more: "a password is
    # required" both to a user it would let in and to one it turns away.
    # Debian lets the group sudo use sudo (other systems admin or wheel);
    # outside them a user asked for a password would only be turned away.
    case " $(id -nG) " in
      *" sudo "* | *" admin "* | *" wheel "*) ;;
      *)
        ask_an_administrator "You ($(id -un)) are not in the group sudo." \
          "(Where sudo lets you in all the same: sudo apt-get install $missing)"
        ;;
    esac
    # sudo reads the password from the controlling terminal, /dev/tty.
    if [ -n "${CI:-}" ] || ! [ -t 0 ] || ! { true </dev/tty; } 2>/dev/null; then
      ask_an_administrator "sudo wants a password, and nobody is at a terminal to type it."
    fi
    tell_missing
    echo "sudo asks for your password to install them:"
    # One password question; a user sudo turns away is told the list once.
    sudo -v || ask_an_administrator "sudo did not let you ($(id -un)) install them."
  fi
fi

apt_get() {
  if [ "$assume_yes" = yes ]; then
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get "$@"
  else
    $as_root apt-get "$@"
  fi
}

# A fresh machine has no package lists yet, and lists a few days old may
# name versions the mirror no longer has: those are fetched first.
needs_update=no
if ! find /var/lib/apt/lists -maxdepth 1 -name '*_Packages*' -mtime -2 2>/dev/null | grep -q .; then
  needs_update=yes
fi
for package in $missing; do
  case "$(apt-cache policy "$package" 2>/dev/null)" in
    *"Candidate: (none)"* | "") needs_update=yes ;;
  esac
done
if [ "$needs_update" = yes ]; then
  echo "Running: ${as_root:+$as_root }apt-get update"
  apt_get update -q
fi

yes_flag=
[ "$assume_yes" = no ] || yes_flag=-y
no_recommends=
[ "$recommends" = yes ] || no_recommends=--no-install-recommends
tell_missing
echo "Running: ${as_root:+$as_root }apt-get install${yes_flag:+ $yes_flag}${no_recommends:+ $no_recommends} $missing"
# shellcheck disable=SC2086  # the package list splits on purpose
if apt_get install $yes_flag -q $no_recommends $missing; then
  exit 0
fi
if [ "$assume_yes" = yes ] && [ "$needs_update" = no ]; then
  echo "Running: ${as_root:+$as_root }apt-get update, then the install again"
  apt_get update -q
  # shellcheck disable=SC2086
  apt_get install -y -q $no_recommends $missing && exit 0
fi
echo "debian_packages.sh: the Debian packages were not installed: $missing" >&2
exit 1
