#!/usr/bin/env bash
# Builds everything with ThreadSanitizer and runs the unit tests that exercise shared state
# from many threads at once: every CTest test labelled "tsan" (the event log, the module-wide
# lock, the account library's caches; more suites add the label as they need it).
# Usage: tools/test-tsan.sh [extra cmake arguments]; the build folder is build-tsan unless
# MOVARI_TSAN_BUILD_DIR names another.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MOVARI_TSAN_BUILD_DIR:-$root/build-tsan}"

cmake -S "$root" -B "$build" -DMOVARI_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"

# Some kernels randomise mappings more widely than this ThreadSanitizer runtime expects
# ("unexpected memory mapping"); the tests then run with that randomisation off.
run=()
if command -v setarch >/dev/null 2>&1 && setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R)
fi
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  "${run[@]}" ctest --test-dir "$build" -L tsan --output-on-failure -j "$(nproc)"
