#!/usr/bin/env bash
# Builds the package and the benchmark in Release (build-bench/) and prints
# the benchmark table. Benchmarks are not tests: nothing here passes or fails.
# Needs libncurses-dev for the ncurses side of the comparison.
set -euo pipefail
case "${1:-}" in
  -h | --help)
    echo "usage: scripts/bench.sh"
    echo "Builds the package and the benchmark in Release (build-bench/) and prints the"
    echo "benchmark table. Nothing here passes or fails."
    exit 0
    ;;
esac
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release >/dev/null
# The programs, and what `cmake --install` takes (the start-up rows install
# the package into a scratch prefix), and the benchmarks.
cmake --build build-bench -j"$jobs" --target kx_bench kubarix kubahome install_program heroshow \
  kubadisk command_interpreter lesen kubarix_game demo_data translations kx_gzipped_docs \
  kx_bench_floor kx_bench_puts kx_file_bench kx_game_bench kx_lesen_bench
KUBARIX_PACKAGE_DIR="$PWD/build-bench/package" ./build-bench/bench/kx_bench
./build-bench/bench/kx_file_bench
./build-bench/bench/kx_game_bench
./build-bench/bench/kx_lesen_bench
