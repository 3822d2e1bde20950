#!/usr/bin/env bash
# Builds the module (and the end-to-end tests' probe module) as Windows DLLs named .so, as
# Apache for Windows names its modules, with mingw-w64 against the headers and import
# libraries of Apache 2.2 for Windows (tools/build-windows-httpd.sh, cached), warnings as
# errors; then checks that each DLL exports its module record and nothing else. The last
# line printed is the server's apxs, which the end-to-end harness takes as MOVARI_APXS.
#
#   tools/build-windows-modules.sh path/to/httpd-2.2.NN.tar.xz
#
# The build folder is $MOVARI_WINDOWS_MODULES_BUILD_DIR, else build-windows-modules/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

if [ $# -ne 1 ]; then
  echo "usage: $0 HTTPD-TARBALL" >&2
  exit 2
fi
build="${MOVARI_WINDOWS_MODULES_BUILD_DIR:-$root/build-windows-modules}"
prefix="$("$root/tools/build-windows-httpd.sh" "$1" | tail -n 1)"

out="$(cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DAPXS="$prefix/bin/apxs" -DMOVARI_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo 2>&1)" ||
  { echo "$out" >&2; exit 1; }
cmake --build "$build" -j "${MOVARI_JOBS:-8}" --target mod_auth_movari2 mod_movari_probe movari-mlso-token >&2
ctest --test-dir "$build" --output-on-failure -R '_exports_only_its_record$' >&2
echo "$prefix/bin/apxs"
