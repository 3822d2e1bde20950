#!/usr/bin/env bash
# Cross-builds lib/utf8_paths and its unit tests for 64-bit Windows with mingw-w64 and runs
# them under wine, where the real GetCurrentDirectoryW, CreateFileW and CreateFileA answer.
# Uses a wine prefix of its own inside the build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-windows"

cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DMOVARI_BUILD_MODULES=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target utf8_paths_tests

export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all
# No Mono or Gecko: the tests need neither, and asking for them only slows the first start.
export WINEDLLOVERRIDES="mscoree=;mshtml="
status=0
ctest --test-dir "$build" --output-on-failure -R '^utf8_paths_tests$' || status=$?
/usr/lib/wine/wineserver -k 2>/dev/null || true
exit "$status"
