#!/usr/bin/env bash
# Builds the libFuzzer fuzzers of fuzz/ with clang and runs each for a while:
#   scripts/fuzz.sh [seconds-each] [fuzzer...]      (default 20 s, all of them)
# New inputs go to build-fuzz/corpus/<name>, findings to build-fuzz/findings/.
# Exits non-zero when a fuzzer finds a crash, a hang or a failed check.
# Each source is compiled once for all fuzzers, as many at a time as there
# are processors, through CMAKE_CXX_COMPILER_LAUNCHER (ccache) where set.
set -euo pipefail

usage() {
  echo "usage: scripts/fuzz.sh [seconds-each] [fuzzer...]"
  echo "Builds the libFuzzer fuzzers with clang and runs each for seconds-each seconds"
  echo "(default 20). Fuzzers: key_decoder hall_file dos_resolve catalogue (default: all)."
  echo "New inputs go to build-fuzz/corpus/<name>, findings to build-fuzz/findings/."
}
case "${1:-}" in
  -h | --help)
    usage
    exit 0
    ;;
  "" | *[!0-9]*)
    # An option or a word where the seconds belong would otherwise fuzz for ever.
    if [[ -n ${1:-} ]]; then
      usage >&2
      exit 2
    fi
    ;;
esac

cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-20}
shift || true
if ((10#$seconds == 0)); then
  usage >&2  # libFuzzer takes 0 seconds as no limit
  exit 2
fi
out=$root/build-fuzz
cxx=${CXX_FUZZ:-clang++-14}
command -v "$cxx" >/dev/null || cxx=clang++

flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
       -I"$root" $(pkg-config --cflags alsa)
       # What CMake defines for the DOS library (platform/CMakeLists.txt).
       -DKUBARIX_INSTALLED_LOCALEDIR='"/usr/local/share/locale"'
       -DKUBARIX_LOCALE_FROM_BIN='"../share/locale"')
libs=(-ltinfo -ldl)

# The sources each fuzzer needs, and the longest input worth trying.
declare -A sources max_len
sources[key_decoder]="fuzz/key_decoder_fuzzer.cpp platform/screen/key_decoder.cpp platform/host/cp437.cpp"
max_len[key_decoder]=512
# The fuzzers of the DOS services take the whole platform layer: its files
# call one another (drives, printer, devices, the emulator hand-off).
platform=$(cd "$root" && echo platform/*/*.cpp)
sources[hall_file]="fuzz/hall_file_fuzzer.cpp heroshow/hall_file.cpp heroshow/hall_record.cpp heroshow/hall_list.cpp heroshow/hall_output.cpp
  toolkit/screen_toolkit.cpp toolkit/program_dir_path.cpp tests/support/memory_console.cpp $platform"
max_len[hall_file]=300
sources[dos_resolve]="fuzz/dos_resolve_fuzzer.cpp $platform"
max_len[dos_resolve]=200
sources[catalogue]="fuzz/catalogue_fuzzer.cpp platform/host/host_text.cpp platform/host/shown_text.cpp"
max_len[catalogue]=4096

names=("$@")
((${#names[@]})) || names=(key_decoder hall_file dos_resolve catalogue)

mkdir -p "$out/findings" "$out/objects"
launcher=()
[[ -z ${CMAKE_CXX_COMPILER_LAUNCHER:-} ]] || launcher=("$CMAKE_CXX_COMPILER_LAUNCHER")
object_of() { echo "$out/objects/${1//\//_}.o"; }

# Every source of the fuzzers asked for, once, compiled in parallel.
declare -A wanted=()
for name in "${names[@]}"; do
  [[ -n ${sources[$name]:-} ]] || { echo "fuzz.sh: no fuzzer named $name" >&2; exit 2; }
  for source in ${sources[$name]}; do wanted[$source]=1; done
done
echo "== building ${#wanted[@]} sources"
compiling=()
for source in "${!wanted[@]}"; do
  while (($(jobs -rp | wc -l) >= $(nproc))); do wait -n || true; done
  "${launcher[@]}" "$cxx" "${flags[@]}" -c "$root/$source" -o "$(object_of "$source")" &
  compiling+=($!)
done
for pid in "${compiling[@]}"; do
  wait "$pid" || { echo "fuzz.sh: a source did not compile (above)" >&2; exit 1; }
done

failed=()
for name in "${names[@]}"; do
  echo "== $name: linking"
  objects=()
  for source in ${sources[$name]}; do objects+=("$(object_of "$source")"); done
  "$cxx" "${flags[@]}" "${objects[@]}" "${libs[@]}" -o "$out/${name}_fuzzer"
  mkdir -p "$out/corpus/$name"
  echo "== $name: fuzzing for ${seconds}s"
  if ! "$out/${name}_fuzzer" -max_total_time="$seconds" -timeout=10 -max_len="${max_len[$name]}" \
      -print_final_stats=1 -artifact_prefix="$out/findings/$name-" \
      "$out/corpus/$name" "$root/fuzz/corpus/$name" 2>"$out/$name.log"; then
    tail -n 60 "$out/$name.log" >&2
    failed+=("$name")
  else
    grep -E '^stat::(number_of_executed_units|new_units_added)' "$out/$name.log" || true
  fi
done

if ((${#failed[@]})); then
  echo "fuzz.sh: findings in: ${failed[*]} (inputs in $out/findings)" >&2
  exit 1
fi
echo "fuzz.sh: no findings"
