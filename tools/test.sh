#!/usr/bin/env bash
# Builds everything from nothing and runs every test: the unit tests under AddressSanitizer
# and UBSan, the end-to-end tests in a real Apache, and the Windows build of the runtime's
# file layer under wine. Exits non-zero when anything fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
jobs="$(nproc)"

tools/install-deps.sh

echo "== unit tests (ASan + UBSan)"
cmake -S . -B build-asan -DMOVARI_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== modules for the real server"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"

# The same end-to-end tests run against the modules as admins build them and against the
# sanitizer-instrumented ones (the harness preloads the sanitizer runtime into apache2).
for build in build build-asan; do
  echo "== end-to-end tests in apache2 ($build)"
  MOVARI_BUILD_DIR="$root/$build" /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/httpd
done

echo "== fuzz smoke runs"
tests/fuzz/smoke.sh

# --- Windows build of the runtime file layer (mingw-w64 + wine) ---
if [ -x tools/test-windows.sh ]; then
  echo "== Windows build under wine"
  tools/test-windows.sh
fi
# --- end of Windows section ---
