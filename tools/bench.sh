#!/usr/bin/env bash
# Builds the benchmarks optimised and runs them. Prints figures only: nothing is asserted.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMOVARI_BUILD_BENCH=ON \
  -DMOVARI_BUILD_MODULES=OFF -DMOVARI_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target utf8_paths_bench
"$build/bench/utf8_paths_bench" "$@"
