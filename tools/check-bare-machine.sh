#!/usr/bin/env bash
# Checks the developer guide's two set-up commands the way a new user meets them: in a
# fresh Debian 12 minimal root (debootstrap's minbase, no locale, nothing of this project
# installed), with a clean environment and Debian's default PATH, once as root from /root
# and once as an ordinary user with sudo. Each scenario starts from a pristine copy of the
# cached bootstrap and runs there:
#   tools/test.sh                 must pass (with Apache 2.2 from the tarball, when one is given)
#   tools/demo.sh                 the index answers 200, /protected/ 401 with a Basic challenge
#   tools/demo.sh stop            no server process of the root is left
# Run as root on the host. The clone checked is the repository's committed HEAD.
#
#   tools/check-bare-machine.sh [--scenario root|user]... [--httpd22 TARBALL | --no-httpd22]
#
# MOVARI_FRESH_ROOT (default /work/fresh-root, outside the repository) holds the cached
# bootstrap (tools/debian-root.sh), the scenario roots and the logs of each step.
set -euo pipefail
# debootstrap and chroot live in sbin, which a PATH made for an ordinary user lacks.
export PATH="$PATH:/usr/sbin:/sbin"
repo="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=tools/debian-root.sh
. "$repo/tools/debian-root.sh"
fresh="$debian_root_cache"
tarball="$repo/../shared/vendor/httpd-2.2.34.tar.xz"
scenarios=()
while [ $# -gt 0 ]; do
  case "$1" in
    --scenario) scenarios+=("$2"); shift 2 ;;
    --httpd22) tarball="$2"; shift 2 ;;
    --no-httpd22) tarball=""; shift ;;
    *) echo "usage: $0 [--scenario root|user]... [--httpd22 TARBALL | --no-httpd22]" >&2; exit 2 ;;
  esac
done
((${#scenarios[@]})) || scenarios=(root user)
if [ -n "$tarball" ]; then
  [ -f "$tarball" ] || { echo "no such tarball: $tarball" >&2; exit 2; }
  tarball="$(realpath "$tarball")"
fi
[ "$(id -u)" -eq 0 ] || { echo "$0 needs root (debootstrap, chroot, mounts)" >&2; exit 1; }

logs="$fresh/logs"
mkdir -p "$fresh" "$logs"
results=()
failed=0

note() { echo "[check] $*"; }
record() {  # record PASS|FAIL TEXT
  results+=("$1  $2")
  note "$1  $2"
  [ "$1" = PASS ] || failed=1
}

debian_root_bootstrap
trap debian_root_release EXIT

# in_root USER COMMAND: a login shell of USER in the scenario's root, from a clean environment
# (su -l gives Debian's default PATH of that user and starts in the home folder).
in_root() {
  chroot "$debian_root" /usr/bin/env -i /bin/su -l "$1" -c "$2"
}

http_check() {  # http_check PORT: prints "index STATUS" and "protected STATUS CHALLENGE"
  /usr/bin/python3 - "$1" <<'EOF'
import http.client, sys
port = int(sys.argv[1])
def get(path):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    c.request("GET", path)
    r = c.getresponse()
    r.read()
    return r.status, r.getheader("WWW-Authenticate") or "-"
print("index %d" % get("/")[0])
print("protected %d %s" % get("/protected/"))
EOF
}

run_scenario() {
  local who="$1" account home clone log port out work left env22=""
  case "$who" in
    root) account=root; home=/root ;;
    user) account=tester; home=/home/tester ;;
    *) echo "unknown scenario: $who" >&2; return 2 ;;
  esac
  note "scenario $who: fresh copy of the bootstrap in $fresh/$who"
  debian_root_new "$fresh/$who"
  work="$debian_root"

  if [ "$who" = user ]; then
    chroot "$work" useradd -m -s /bin/bash -G sudo tester
    echo "tester ALL=(ALL) NOPASSWD: ALL" > "$work/etc/sudoers.d/tester"
    chmod 440 "$work/etc/sudoers.d/tester"
  fi
  clone="$home/mod_auth_movari2"
  git clone -q --no-hardlinks "$repo" "$work$clone"
  if [ -n "$tarball" ]; then
    mkdir -p "$work$home/vendor"
    cp "$tarball" "$work$home/vendor/"
    env22="MOVARI_HTTPD22_TARBALL=$home/vendor/$(basename "$tarball") "
  fi
  chroot "$work" chown -R "$account:" "$home"
  note "scenario $who: clone of $(git -C "$repo" rev-parse --short HEAD) in $clone"

  log="$logs/$who-test.log"
  note "scenario $who: ${env22}tools/test.sh (log: $log)"
  if in_root "$account" "cd $clone && ${env22}tools/test.sh" >"$log" 2>&1; then
    record PASS "$who: ${env22}tools/test.sh"
  else
    record FAIL "$who: ${env22}tools/test.sh (see $log)"
    sed -n '/^== summary/,$p' "$log" | sed 's/^/    /'
  fi
  grep -E "^   (passed|SKIPPED|FAILED) " "$log" | sed "s/^  /    $who:/" || true

  port="$(free_port)"
  log="$logs/$who-demo.log"
  if in_root "$account" "cd $clone && MOVARI_DEMO_PORT=$port tools/demo.sh" >"$log" 2>&1; then
    out="$(http_check "$port" 2>&1 || true)"
    echo "$out" >>"$log"
    if grep -qx "index 200" <<<"$out"; then
      record PASS "$who: tools/demo.sh serves its index (200)"
    else
      record FAIL "$who: tools/demo.sh index: $out"
    fi
    if grep -q '^protected 401 Basic realm="' <<<"$out"; then
      record PASS "$who: /protected/ answers 401 with $(sed -n 's/^protected 401 //p' <<<"$out")"
    else
      record FAIL "$who: tools/demo.sh /protected/: $out"
    fi
  else
    record FAIL "$who: tools/demo.sh did not start (see $log)"
    tail -n 15 "$log" | sed 's/^/    /'
  fi
  if in_root "$account" "cd $clone && tools/demo.sh stop" >>"$log" 2>&1; then
    left="$(debian_root_processes)"
    if grep -q apache2 <<<"$left"; then
      record FAIL "$who: tools/demo.sh stop left $(grep apache2 <<<"$left")"
    else
      record PASS "$who: tools/demo.sh stop leaves no server process"
    fi
  else
    record FAIL "$who: tools/demo.sh stop failed (see $log)"
  fi
  in_root "$account" "cd $clone && tools/demo.sh stop" >>"$log" 2>&1
  if grep -q "no demo server was running" <(tail -n 1 "$log"); then
    record PASS "$who: a second tools/demo.sh stop says that nothing was running"
  else
    record FAIL "$who: a second tools/demo.sh stop: $(tail -n 1 "$log")"
  fi

  left="$(debian_root_processes)"
  if [ -n "$left" ]; then
    note "scenario $who: processes left in the root, ended now:"
    # shellcheck disable=SC2001  # a prefix on each line, which ${left//…} cannot anchor
    sed 's/^/    /' <<<"$left"
  fi
  debian_root_release
}

for who in "${scenarios[@]}"; do
  run_scenario "$who"
done

echo "== bare-machine check ($(date -u +%FT%TZ), HEAD $(git -C "$repo" rev-parse --short HEAD))"
printf '   %s\n' "${results[@]}"
exit "$failed"
