#!/usr/bin/env bash
# Cross-builds the runtime libraries (lib/utf8_paths, lib/accrts) and the Windows account
# library (lib/nt_logon, against the real advapi32/netapi32/kernel32) with their unit tests
# for 64-bit Windows with mingw-w64, and runs them under wine, where the real
# GetCurrentDirectoryW, CreateFileW, CreateFileA and NetWkstaGetInfo answer (wine checks no
# password: the logon logic is tested against a fake). Uses a wine prefix of its own inside
# the build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MOVARI_WINDOWS_BUILD_DIR:-$root/build-windows}"

# Wine maps Windows file names to the host's through the locale: without a UTF-8 one its
# CreateFileW cannot create or open a non-ASCII name. Set one whatever the caller has;
# C.UTF-8 is built into Debian's C library, so even a minimal system has it.
export LC_ALL=C.UTF-8 LANG=C.UTF-8
unset LANGUAGE

tests=(utf8_paths_tests accrts_tests nt_logon_tests)
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DMOVARI_BUILD_MODULES=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${tests[@]}"

export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all
# No Mono or Gecko: the tests need neither, and asking for them only slows the first start.
export WINEDLLOVERRIDES="mscoree=;mshtml="
status=0
pattern="^($(IFS='|'; echo "${tests[*]}"))\$"
ctest --test-dir "$build" --output-on-failure -R "$pattern" || status=$?
/usr/lib/wine/wineserver -k 2>/dev/null || true
exit "$status"
