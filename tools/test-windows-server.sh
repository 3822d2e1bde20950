#!/usr/bin/env bash
# The end-to-end tests in Apache for Windows under wine: builds the server (cached, see
# tools/build-windows-httpd.sh) and the module's DLLs (tools/build-windows-modules.sh), then
# runs the harness's suite against httpd.exe on 127.0.0.1. Tests that need what wine lacks
# (a Windows logon that refuses, an account database, FIFOs, Linux accounts) say so in
# their skip reasons.
#
#   tools/test-windows-server.sh path/to/httpd-2.2.NN.tar.xz [pytest arguments...]  # 2.2
#   tools/test-windows-server.sh debian [pytest arguments...]   # 2.4 from Debian's source
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

if [ $# -lt 1 ]; then
  echo "usage: $0 HTTPD-TARBALL|debian [PYTEST-ARGS...]" >&2
  exit 2
fi
source="$1"
shift
built="$("$root/tools/build-windows-modules.sh" "$source" | tail -n 2)"
build="$(sed -n 1p <<<"$built")" apxs="$(sed -n 2p <<<"$built")"

# Wine maps file names through the locale: non-ASCII ones need a UTF-8 one.
export LC_ALL=C.UTF-8 LANG=C.UTF-8
unset LANGUAGE
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
# One wine server for the whole run, kept between its many short wine processes (each
# server start and each run of the token tool would otherwise start one of its own).
# The first wine process starts it (and the prefix, the first time); then it is told to
# stay until told to go.
wineserver=/usr/lib/wine/wineserver
trap '"$wineserver" -k 2>/dev/null || true' EXIT
/usr/lib/wine/wine64 "$(dirname "$apxs")/httpd.exe" -v >/dev/null
"$wineserver" -p || true

cd "$root"
MOVARI_BUILD_DIR="$build" MOVARI_APXS="$apxs" /usr/bin/python3 -m pytest -q -rs tests/httpd "$@"
