#!/usr/bin/env bash
# Does what a newcomer does on a clean Debian 12: in a root made with
# debootstrap (nothing added but git, sudo, tmux and locales), an ordinary
# user with sudo clones the repository and runs the README's two commands
# exactly as written:
#   ./demo/run.sh      in a terminal (tmux): it must reach the start menu,
#                      which is then left by its last item;
#   ./scripts/test.sh  without a terminal: every test must pass.
# The user's sudo needs no password (NOPASSWD), since nobody is there to type
# one; at the terminal apt's own question is answered as a person would.
# The clean root is kept as a tarball in a cache folder outside the clone
# and made anew when it is missing; each run unpacks a copy and removes it.
# Needs root (debootstrap, chroot, mounts) and the network (the Debian
# mirror). Takes a while: two builds and the whole suite twice.
#
# To be quicker without checking less: the clean root also has ccache, and
# the user's builds read the host's compiler cache (the cache folder's
# ccache/, mounted read-only, filled by .ci/run's builds on the host): a
# header that a missing package would bring still fails the compile, since
# ccache looks at the headers a source includes. Where the host's sanitizer
# suite passed on this very commit (build-sanitize/kubarix-suite-passed),
# the test command runs the release suite alone (KUBARIX_TEST_SUITES=release;
# its summary says so); the demo and the test command run as written.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: scripts/check-fresh-debian.sh [--prepare] [--remake]"
  echo "Runs the README's two commands as an ordinary user in a clean Debian 12 root."
  echo "  --prepare  only make the cached clean root (when it is missing)"
  echo "  --remake   make the cached clean root anew first"
  echo "Cache folder: \$KUBARIX_CI_CACHE, else /var/cache/kubarix-ci."
  echo "Mirror: \$KUBARIX_DEBIAN_MIRROR, else the first Debian mirror apt uses here."
}

prepare_only=no
remake=no
for arg in "$@"; do
  case "$arg" in
    --prepare) prepare_only=yes ;;
    --remake) remake=yes ;;
    -h | --help)
      usage
      exit 0
      ;;
    *)
      echo "check-fresh-debian: unknown option: $arg (try --help)" >&2
      exit 2
      ;;
  esac
done

fail() {
  echo "check-fresh-debian: FAILED: $*" >&2
  exit 1
}
step() { echo "check-fresh-debian: $(date +%H:%M:%S) $*"; }
# Any other step that fails is named as well.
trap 'echo "check-fresh-debian: FAILED at line $LINENO: $BASH_COMMAND" >&2' ERR

[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot and mounts)"
command -v debootstrap >/dev/null || fail "debootstrap is missing (Debian package debootstrap)"

cache="${KUBARIX_CI_CACHE:-/var/cache/kubarix-ci}"
tarball="$cache/bookworm-clean-root.tar.gz"
user=newcomer
# What the clean root has beside Debian's minimal system; a cached root made
# with another list is made anew.
root_packages=git,sudo,tmux,locales,ccache

# The mirror apt uses on this machine (deb822 or one-line sources), so that
# a machine behind its own mirror keeps using it.
debian_mirror() {
  if [ -n "${KUBARIX_DEBIAN_MIRROR:-}" ]; then
    echo "$KUBARIX_DEBIAN_MIRROR"
    return
  fi
  local found
  found=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
    grep -oE '(https?://[^ ]*/debian)/?( |$)' | grep -v security | head -n 1 | tr -d ' ') || true
  echo "${found:-http://deb.debian.org/debian}"
}

make_clean_root() {
  local mirror scratch
  mirror=$(debian_mirror)
  step "making the clean root with debootstrap from $mirror (kept as $tarball)"
  mkdir -p "$cache"
  scratch=$(mktemp -d "$cache/debootstrap.XXXXXX")
  if ! debootstrap --include="$root_packages" bookworm "$scratch" "$mirror" >"$cache/debootstrap.log" 2>&1; then
    tail -n 20 "$cache/debootstrap.log" >&2
    rm -rf "$scratch"
    fail "debootstrap did not finish (log: $cache/debootstrap.log)"
  fi
  # What the Debian installer sets up as well: the updates and security
  # suites, and a UTF-8 locale.
  cat >"$scratch/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${mirror%/debian}/debian-security bookworm-security main
EOF
  echo 'en_US.UTF-8 UTF-8' >"$scratch/etc/locale.gen"
  chroot "$scratch" locale-gen >/dev/null
  echo 'LANG=en_US.UTF-8' >"$scratch/etc/default/locale"
  echo "$root_packages" >"$scratch/etc/kubarix-clean-root"
  rm -rf "$scratch/var/cache/apt/archives/"*.deb
  tar -C "$scratch" -czf "$tarball.new" .
  mv "$tarball.new" "$tarball"
  rm -rf "$scratch"
}

if [ "$remake" = yes ] || [ ! -s "$tarball" ] ||
  [ "$(tar -xzOf "$tarball" ./etc/kubarix-clean-root 2>/dev/null)" != "$root_packages" ]; then
  make_clean_root
fi
[ "$prepare_only" = no ] || exit 0

# A copy of the clean root for this run, its mounts always undone.
root=$(mktemp -d /var/tmp/kubarix-fresh-root.XXXXXX)
mounted=()
# The processes whose root is the clean root (a build, apt, the terminal's
# programs), by id.
processes_in_root() {
  local entry
  for entry in /proc/[0-9]*; do
    [ "$(readlink "$entry/root" 2>/dev/null)" = "$root" ] && echo "${entry#/proc/}"
  done
  return 0
}
cleanup() {
  local i pids
  if [ -n "${root:-}" ] && [ -d "$root/tmp" ]; then
    chroot "$root" runuser -u "$user" -- tmux kill-server >/dev/null 2>&1 || true
    # What a check cut short left running (apt goes on writing otherwise).
    pids=$(processes_in_root)
    if [ -n "$pids" ]; then
      # shellcheck disable=SC2086  # one id a word
      kill -TERM $pids 2>/dev/null || true
      sleep 2
      pids=$(processes_in_root)
      # shellcheck disable=SC2086
      [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
    fi
  fi
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -R "${mounted[i]}" 2>/dev/null || umount -R -l "${mounted[i]}" || true
  done
  # Only once nothing is mounted below it any more.
  if ! grep -q " $root/" /proc/mounts; then
    rm -rf "$root"
  else
    echo "check-fresh-debian: $root still has mounts; left in place" >&2
  fi
}
trap cleanup EXIT
# A check cut short cleans up as well.
trap 'echo "check-fresh-debian: stopped (SIGINT)" >&2; exit 130' INT
trap 'echo "check-fresh-debian: stopped (SIGTERM)" >&2; exit 143' TERM
start_time=$(date +%s)

step "unpacking the clean root into $root"
tar -C "$root" -xzf "$tarball"
# mktemp made the folder for root alone; it is the user's "/".
chmod 0755 "$root"
# What the chroot needs of the running system: /proc, /sys, and /dev with
# /dev/pts for the terminal; as slaves, so that unmounting them here never
# reaches the host's own.
mount -t proc proc "$root/proc"
mounted+=("$root/proc")
for host_tree in sys dev; do
  mount --rbind "/$host_tree" "$root/$host_tree"
  # Unmounted at the end only once it is a slave: unmounting a shared copy
  # would unmount the host's own /dev/pts as well. Left mounted otherwise
  # (and the root left in place, see cleanup).
  mount --make-rslave "$root/$host_tree"
  mounted+=("$root/$host_tree")
done
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The host's compiler cache, read-only: the user's builds take what the
# host's builds left, and put nothing back.
host_ccache="$cache/ccache"
mkdir -p "$host_ccache" "$root/var/cache/kubarix-ccache"
mount --bind "$host_ccache" "$root/var/cache/kubarix-ccache"
mount -o remount,bind,ro "$root/var/cache/kubarix-ccache"
mounted+=("$root/var/cache/kubarix-ccache")
# The installer names the machine in /etc/hosts; without it sudo warns that
# it cannot resolve the host name at every call.
echo "127.0.1.1 $(hostname)" >>"$root/etc/hosts"

step "adding the user $user, with sudo (NOPASSWD: nobody types a password in CI)"
chroot "$root" useradd --create-home --shell /bin/bash --groups sudo "$user"
echo "$user ALL=(ALL:ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/$user"
chmod 0440 "$root/etc/sudoers.d/$user"

head=$(git -C "$repo" rev-parse HEAD)
step "cloning $repo at $head"
clone="/home/$user/kubarix"
git clone -q --no-checkout "$repo" "$root$clone"
git -C "$root$clone" -c advice.detachedHead=false checkout -q "$head"
chroot "$root" chown -R "$user:$user" "$clone"

# The compiler cache for the user's builds (see the top).
compiler_cache="export CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_DIR=/var/cache/kubarix-ccache \
  CCACHE_READONLY=1 CCACHE_TEMPDIR=/tmp/ccache-tmp CCACHE_BASEDIR=$clone CCACHE_NOHASHDIR=1"
# Runs a command line as the user, in a login shell in the clone.
as_user() {
  chroot "$root" runuser -l "$user" -c "export LANG=en_US.UTF-8; $compiler_cache; cd ~/kubarix && $1"
}

step "README command 1: ./demo/run.sh, in a terminal"
demo_start=$(date +%s)
demo_log="/home/$user/demo-run.log"
as_user "tmux new-session -d -s demo -x 100 -y 30 'sh -c \"./demo/run.sh; echo \\\$? >~/demo-exit\"'
         tmux pipe-pane -t demo 'cat >>$demo_log'" || fail "the terminal (tmux) for the demo did not start"
screen_text() { as_user "tmux capture-pane -p -t demo" 2>/dev/null || true; }
reached_menu=no
deadline=$(($(date +%s) + 3600))
while [ "$(date +%s)" -lt "$deadline" ]; do
  text=$(screen_text)
  if grep -q 'START-Menü des KUBARIX' <<<"$text"; then
    reached_menu=yes
    break
  fi
  # A person at the terminal reads apt's list and says yes.
  if grep -q 'Do you want to continue? \[Y/n\] *$' <<<"$text"; then
    step "apt asks whether to install; answering yes"
    as_user "tmux send-keys -t demo y Enter"
    sleep 2
  fi
  if [ -e "$root/home/$user/demo-exit" ]; then
    break
  fi
  sleep 3
done
if [ "$reached_menu" != yes ]; then
  echo "--- the terminal's last screen:" >&2
  screen_text >&2
  echo "--- the end of what the demo wrote:" >&2
  tail -n 40 "$root$demo_log" >&2 || true
  fail "./demo/run.sh did not reach the start menu"
fi
step "the start menu is there, $(($(date +%s) - demo_start)) s after the demo's start; leaving it by its last item"
as_user "tmux send-keys -t demo Up Enter"
for _ in $(seq 30); do
  [ -e "$root/home/$user/demo-exit" ] && break
  sleep 1
done
[ -e "$root/home/$user/demo-exit" ] || fail "the start menu did not end after its last item"
demo_status=$(cat "$root/home/$user/demo-exit")
[ "$demo_status" = 0 ] || fail "./demo/run.sh ended with exit code $demo_status"

step "README command 2: ./scripts/test.sh, without a terminal"
suites=
if [ "$(cat "$repo/build-sanitize/kubarix-suite-passed" 2>/dev/null)" = "$head" ]; then
  step "the host's sanitizer suite passed on $head: the release suite alone here"
  suites="KUBARIX_TEST_SUITES=release "
fi
if ! as_user "$suites./scripts/test.sh" </dev/null; then
  fail "./scripts/test.sh failed as the user $user"
fi
step "passed in $((($(date +%s) - start_time) / 60)) minutes: the demo reached the menu and the tests passed as $user"
