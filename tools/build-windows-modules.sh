#!/usr/bin/env bash
# Builds the module (with mod_require22 for Apache 2.4, the end-to-end tests' probe module
# and restart helper) as Windows DLLs named .so, as Apache for Windows names its modules,
# with mingw-w64 against the headers and import libraries of Apache for Windows
# (tools/build-windows-httpd.sh, cached), warnings as errors; then checks that each module
# exports its module record and nothing else, and imports only what the server, its APR
# DLLs and Windows itself export. The last two lines printed are the build folder, which
# the end-to-end harness takes as MOVARI_BUILD_DIR, and the server's apxs (MOVARI_APXS).
#
#   tools/build-windows-modules.sh path/to/httpd-2.2.NN.tar.xz    # Apache 2.2
#   tools/build-windows-modules.sh debian                         # Apache 2.4, Debian's source
#
# The build folder is $MOVARI_WINDOWS_MODULES_BUILD_DIR, else build-windows-modules/ for 2.2
# and build-windows-modules-24/ for 2.4.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

if [ $# -ne 1 ]; then
  echo "usage: $0 HTTPD-TARBALL | debian" >&2
  exit 2
fi
prefix="$("$root/tools/build-windows-httpd.sh" "$1" | tail -n 1)"
targets=(mod_auth_movari2 mod_movari_probe movari-mlso-token winnt_restart)
if grep -q '^#define AP_SERVER_MINORVERSION_NUMBER 4$' "$prefix/include/ap_release.h"; then
  targets+=(mod_require22)
  build="${MOVARI_WINDOWS_MODULES_BUILD_DIR:-$root/build-windows-modules-24}"
else
  build="${MOVARI_WINDOWS_MODULES_BUILD_DIR:-$root/build-windows-modules}"
fi

# A folder configured for another installation (an older entry of the cache) starts afresh:
# CMake would keep the paths that pkg-config found there.
fresh=()
if [ -f "$build/CMakeCache.txt" ] && [ "$(cat "$build/windows-server" 2>/dev/null)" != "$prefix" ]; then
  fresh=(--fresh)
fi
out="$(cmake "${fresh[@]}" -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DAPXS="$prefix/bin/apxs" -DMOVARI_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo 2>&1)" ||
  { echo "$out" >&2; exit 1; }
echo "$prefix" >"$build/windows-server"
cmake --build "$build" -j "${MOVARI_JOBS:-8}" --target "${targets[@]}" >&2
ctest --test-dir "$build" --output-on-failure -R '_(exports_only_its_record|imports_only_server_and_windows)$' >&2
echo "$build"
echo "$prefix/bin/apxs"
