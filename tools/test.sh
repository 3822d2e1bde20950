#!/usr/bin/env bash
# Builds everything from nothing and runs every test: the unit tests under AddressSanitizer
# and UBSan, the end-to-end tests in a real Apache 2.4 (and 2.2 when one is named, see
# below), the fuzz smoke runs, the Windows build of the runtime's file layer under wine, and
# Apache 2.4 for Windows (from Debian's apache2 source) and, from the 2.2 tarball, Apache 2.2
# for Windows, with the module's DLLs under wine.
# Exits non-zero when anything fails; ends with a summary of what ran and what was skipped.
#
# Apache 2.2 runs when one of these names it (tools/test.sh never passes a 2.2 run that did
# not happen: without either it says that the run was skipped):
#   MOVARI_HTTPD22_TARBALL  a 2.2 source tarball, built into build-httpd22/ (cached)
#   MOVARI_HTTPD22_APXS     the apxs of an installed Apache 2.2
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# Paths the caller gives are relative to the caller's directory.
for name in MOVARI_HTTPD22_TARBALL MOVARI_HTTPD22_APXS; do
  if [ -n "${!name:-}" ]; then export "$name=$(realpath -m -- "${!name}")"; fi
done
cd "$root"
jobs="$(nproc)"

# Every tool below runs in a UTF-8 locale, whatever the caller's: wine, for one, creates no
# file with a non-ASCII name without one. C.UTF-8 is built into Debian's C library.
export LC_ALL=C.UTF-8 LANG=C.UTF-8
unset LANGUAGE

# --- stages -------------------------------------------------------------------------------
# `stage NAME COMMAND...` runs one stage; `skipped NAME REASON` records one that cannot run.
# The summary at exit lists both, and the stage that failed.
done_stages=()
current=""
stage() {
  local started=$SECONDS
  current="$1"
  shift
  echo "== $current"
  "$@"
  done_stages+=("passed   $current ($((SECONDS - started)) s)")
  current=""
}
skipped() {
  echo "== $1: SKIPPED: $2"
  done_stages+=("SKIPPED  $1: $2")
}
summary() {
  local status=$?
  echo "== summary"
  if ((${#done_stages[@]})); then printf '   %s\n' "${done_stages[@]}"; fi
  if [ -n "$current" ]; then echo "   FAILED   $current"; fi
  if [ "$status" -ne 0 ]; then
    echo "   failed (exit status $status)"
  elif printf '%s\n' "${done_stages[@]}" | grep -q '^SKIPPED'; then
    echo "   every stage that ran passed; the SKIPPED ones above did not run"
  else
    echo "   all stages passed"
  fi
}
trap summary EXIT

configure() {  # configure BUILD-DIR CMAKE-ARGS...: quiet unless it fails
  local dir="$1" out
  shift
  out="$(cmake -S . -B "$dir" "$@" 2>&1)" || { echo "$out"; return 1; }
}

unit_tests() {
  configure build-asan -DMOVARI_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
  cmake --build build-asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 300  # a hang fails
}

# build_against BUILD-DIR APXS [CMAKE-ARGS...]: a whole build for the server of that apxs.
build_against() {
  local dir="$1" apxs="$2"
  shift 2
  configure "$dir" -DAPXS="$apxs" "$@"
  cmake --build "$dir" -j "$jobs"
}

# end_to_end BUILD-DIR APXS: the whole end-to-end suite in the server of that apxs, with the
# modules of that build (the harness preloads the sanitizer runtime for instrumented ones).
# The account-file checker's tests read files beside the same server, so they run here too.
end_to_end() {
  MOVARI_BUILD_DIR="$root/$1" MOVARI_APXS="$2" \
    /usr/bin/python3 -m pytest -q -rs -p no:cacheprovider tests/httpd tests/check_files
}

# Builds or finds the Apache 2.2 to test; sets apxs22 and checks that it is a 2.2.
httpd22() {
  if [ -n "${MOVARI_HTTPD22_TARBALL:-}" ]; then
    apxs22="$(tools/build-httpd22.sh "$MOVARI_HTTPD22_TARBALL" | tail -n 1)"
  else
    apxs22="$MOVARI_HTTPD22_APXS"
    [ -x "$apxs22" ] || { echo "MOVARI_HTTPD22_APXS=$apxs22 is no apxs program" >&2; return 1; }
  fi
  local server version
  server="$("$apxs22" -q SBINDIR)/$("$apxs22" -q TARGET)"
  version="$("$server" -v | sed -n 's|^Server version: Apache/\([0-9.]*\).*|\1|p')"
  case "$version" in
    2.2.*) echo "Apache $version: $server" ;;
    *) echo "$apxs22 belongs to Apache ${version:-(unknown)} at $server, not to 2.2" >&2; return 1 ;;
  esac
}

# --- the run ------------------------------------------------------------------------------
stage "dependencies" tools/install-deps.sh
apxs24="$(command -v apxs || echo /usr/bin/apxs)"

stage "unit tests (ASan + UBSan)" unit_tests
stage "build against Apache 2.4 (build)" build_against build "$apxs24" -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The same end-to-end tests run against the modules as admins build them and against the
# sanitizer-instrumented ones.
stage "end-to-end tests in Apache 2.4 (build)" end_to_end build "$apxs24"
stage "end-to-end tests in Apache 2.4 (build-asan)" end_to_end build-asan "$apxs24"
# A few seconds of several hundred connections on the sanitizer build, every answer checked
# (tools/bench.sh --load runs it for a minute).
stage "load test, short (build-asan)" env MOVARI_BUILD_DIR="$root/build-asan" MOVARI_APXS="$apxs24" \
  /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/load
# The memory one keep-alive connection holds, measured without the sanitizer's allocator.
stage "load test, one keep-alive connection (build)" env MOVARI_BUILD_DIR="$root/build" MOVARI_APXS="$apxs24" \
  /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/load -k keep_alive

# The demo as an admin meets it: tools/demo.sh on a port and in a folder of its own (its
# pages, text, secret, error log, stop), then in Debian's headless chromium: a Basic login
# typed into the prompt, a wrong password's 401 page, the lmuser cookie letting the public
# user back in, the group page; the index's screenshot stays in build/browser/.
stage "demo (tools/demo.sh)" /usr/bin/python3 -m pytest -q -rs -p no:cacheprovider tests/demo/test_demo_script.py
demo_in_browser() {
  /usr/bin/python3 -m pytest -q -rs -p no:cacheprovider tests/demo/test_demo_in_browser.py
  echo "screenshot of the demo's index: $root/build/browser/demo-index.png"
}
no_browser="$(/usr/bin/python3 tests/demo/browser.py)"
if [ -n "$no_browser" ]; then
  skipped "demo in a real browser (chromium)" "$no_browser"
else
  stage "demo in a real browser (chromium)" demo_in_browser
fi

# --- Apache 2.2 ---
if [ -z "${MOVARI_HTTPD22_TARBALL:-}${MOVARI_HTTPD22_APXS:-}" ]; then
  skipped "Apache 2.2" "neither MOVARI_HTTPD22_TARBALL (a 2.2 source tarball) nor MOVARI_HTTPD22_APXS (an installed 2.2's apxs) is set"
else
  stage "Apache 2.2 server" httpd22
  # With the unit tests: the end-to-end tests use their helpers, and those that include the
  # server's headers (the module's exports among them) then meet 2.2's.
  stage "build against Apache 2.2 (build-22)" build_against build-22 "$apxs22" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOVARI_BUILD_TESTS=ON
  stage "unit tests against Apache 2.2's headers (build-22)" \
    ctest --test-dir build-22 --output-on-failure -j "$jobs" --timeout 300
  stage "build against Apache 2.2 (build-22-asan)" build_against build-22-asan "$apxs22" \
    -DMOVARI_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DMOVARI_BUILD_TESTS=ON
  stage "end-to-end tests in Apache 2.2 (build-22)" end_to_end build-22 "$apxs22"
  stage "end-to-end tests in Apache 2.2 (build-22-asan)" end_to_end build-22-asan "$apxs22"
fi
# --- end of Apache 2.2 section ---

# --- SSSD: local accounts and a stand-in domain through the real PAM, NSS and sssd ---
# As root only: tools/test-sssd.sh works in private mount and UTS namespaces.
sssd_servers=(build-asan "$apxs24")
if [ -n "${apxs22:-}" ]; then sssd_servers+=(build-22-asan "$apxs22"); fi
if sssd_unable="$(tools/test-sssd.sh --check)"; then
  stage "SSSD accounts end to end (build-asan${apxs22:+, build-22-asan})" tools/test-sssd.sh "${sssd_servers[@]}"
else
  skipped "SSSD accounts end to end" "$sssd_unable"
fi
# --- end of SSSD section ---

# --- a real Active Directory domain (Samba), reached through a member's winbind ---
# domain_tests BUILD-DIR:APXS...: one domain controller and a member server joined to it
# (tools/samba-domain.sh, the pair cached under /var/cache) for the domain tests in each
# server named.
domain_tests() {
  # shellcheck disable=SC2016  # the inner shell expands its own arguments
  tools/samba-domain.sh run -- bash -c 'root="$1"; shift
    for run in "$@"; do
      echo "-- domain tests: ${run%%:*} (${run#*:})"
      MOVARI_BUILD_DIR="$root/${run%%:*}" MOVARI_APXS="${run#*:}" \
        /usr/bin/python3 -m pytest -q -rs -p no:cacheprovider tests/httpd/test_domain_accounts.py || exit 1
    done' domain-tests "$root" "$@"
}
if ! domain_unable="$(tools/samba-domain.sh check)"; then
  skipped "domain tests (Samba AD DC, member winbind)" "$domain_unable"
elif [ -n "${apxs22:-}" ]; then
  stage "domain tests (Samba AD DC, member winbind) in Apache 2.4 and 2.2" \
    domain_tests "build-asan:$apxs24" "build-22-asan:$apxs22"
else
  skipped "domain tests in Apache 2.2" "no Apache 2.2 in this run (see above)"
  stage "domain tests (Samba AD DC, member winbind) in Apache 2.4" domain_tests "build-asan:$apxs24"
fi
# --- end of domain section ---

stage "fuzz smoke runs" tests/fuzz/smoke.sh
stage "shellcheck of every shell script" tools/check-shell.sh
stage "layout of the C and C++ sources (clang-format)" tools/check-format.sh
# The caches and locks under many threads at once.
stage "unit tests of shared state (ThreadSanitizer)" tools/test-tsan.sh
# The Debian package: built with Debian's tools, its contents and a2enmod checked, and, as
# root, installed into a fresh Debian root.
stage "Debian package" tools/test-package.sh

# --- Windows build of the runtime file layer (mingw-w64 + wine) ---
if [ -x tools/test-windows.sh ]; then
  stage "Windows build under wine" tools/test-windows.sh
fi
# Apache 2.4 for Windows cross-built from Debian's apache2 source, the version the stages
# above ran (cached by the sources' hashes), the module's DLLs with mod_require22, and the
# end-to-end tests in httpd.exe under wine.
stage "Apache 2.4 for Windows under wine (build-windows-modules-24)" tools/test-windows-server.sh debian
# Apache 2.2 for Windows cross-built from the same tarball as the 2.2 stages.
if [ -n "${MOVARI_HTTPD22_TARBALL:-}" ]; then
  stage "Apache 2.2 for Windows under wine (build-windows-modules)" \
    tools/test-windows-server.sh "$MOVARI_HTTPD22_TARBALL"
else
  skipped "Apache 2.2 for Windows" "MOVARI_HTTPD22_TARBALL (a 2.2 source tarball) is not set"
fi
# --- end of Windows section ---
