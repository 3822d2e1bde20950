#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UBSan) and gives each a
# short run (at most MOVARI_FUZZ_SMOKE_SECONDS seconds and MOVARI_FUZZ_SMOKE_RUNS inputs,
# see tests/fuzz/CMakeLists.txt), as many at once as there are CPUs. Exits non-zero on any
# finding; the input is then in build-fuzz/tests/fuzz/findings/ (docs/fuzzing.md).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${MOVARI_FUZZ_BUILD_DIR:-$root/build-fuzz}"
jobs="$(nproc)"

# The module's library needs the server's headers (Debian's apxs); only the fuzz targets
# and what they link are built, not the modules.
cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DMOVARI_BUILD_FUZZ=ON -DMOVARI_BUILD_MODULES=ON -DMOVARI_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_targets
ctest --test-dir "$build" --output-on-failure -j "$jobs" -R '_fuzz_smoke$'
