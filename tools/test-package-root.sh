#!/usr/bin/env bash
# shellcheck disable=SC2016  # the checks run bash -c '…' _ ARGS: $1, $2 are the inner shell's
# The package on new machines, with Debian's own commands, in fresh Debian 12 roots (copies of
# a cached debootstrap minbase):
#   build    builds it as the README says, from a clean copy of the tree, in a root that holds
#            nothing but its Build-Depends (apt-get build-dep ./, then dpkg-buildpackage -b
#            -uc -us): no npm, no Unicode data, no test toolchain;
#   (none)   installs it (the one in build-package/, built first when there is none) into a
#            root of its own and tries it as an admin would: apt-get install of the package and
#            apache2, a2enmod and its refusals, apache2ctl configtest, a served request through
#            the module, an upgrade, movari-check-files, removal with the documents' examples
#            in place, the undo, and purge.
# Run as root on the host; needs debootstrap and Debian's mirror.
#
#   tools/test-package-root.sh [build]
#
# The roots are copies of what tools/debian-root.sh caches (MOVARI_FRESH_ROOT, default
# /work/fresh-root): the bootstrap, and for the build the bootstrap with the Build-Depends
# installed, cached under the hash of debian/control. They live in build-package/build-root
# and build-package/root. Ends with "package-build: N passed, N failed" or "package-root: N
# passed, N failed"; exits non-zero on a failure.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
out="${MOVARI_PACKAGE_DIR:-$repo/build-package}"
export LC_ALL=C.UTF-8 PATH="$PATH:/usr/sbin:/sbin"
pkg=libapache2-mod-auth-movari2
case "${1:-}" in
"" | build) ;;
*) echo "usage: $0 [build]" >&2; exit 2 ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "$0 needs root (debootstrap, chroot, mounts)" >&2; exit 1; }
# shellcheck source=tools/debian-root.sh
. "$repo/tools/debian-root.sh"
# shellcheck source=tools/package-checks.sh
. "$repo/tools/package-checks.sh"
mkdir -p "$out"
trap debian_root_release EXIT

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 "$@"; }

# --- the build, with only the Build-Depends ---------------------------------------------------
build_in_fresh_root() {
  local start=$SECONDS
  passed=0
  failed=0
  debian_root_build_deps "$repo/debian/control"
  echo "== fresh root with the Build-Depends from $debian_root_build_base in $out/build-root"
  debian_root_new "$out/build-root" --no-services --from "$debian_root_build_base"
  root="$debian_root"
  source_copy "$repo" "$root/build/src"
  # The copy as a repository of its own, so that git can say what the build leaves in it.
  git -C "$root/build/src" init -q && git -C "$root/build/src" add -A
  check "the root has no npm, no Unicode data and no test toolchain" in_root sh -c '
    ! command -v npm && ! command -v node && ! test -e /usr/src/googletest &&
    ! test -e /build/src/lib/utf8_paths/ucd/node_modules'
  # With a Build-Depends missing, apt-get asks before installing, reads no answer and fails.
  check "apt-get build-dep ./ finds every Build-Depends installed" in_root sh -c '
    cd /build/src && apt-get build-dep ./ </dev/null'
  check "dpkg-buildpackage -b -uc -us (log: $out/build.log)" bash -c '
    chroot "$1" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 \
      DEB_BUILD_OPTIONS="parallel=$(nproc) nocheck" \
      sh -c "cd /build/src && dpkg-buildpackage -b -uc -us" >"$2" 2>&1 || { tail -n 40 "$2"; exit 1; }' \
    _ "$root" "$out/build.log"
  check "the build leaves nothing in the tree that .gitignore does not cover" bash -c '
    left="$(git -C "$1" ls-files -o -m -d --exclude-standard)"; [ -z "$left" ] || { echo "$left"; exit 1; }' \
    _ "$root/build/src"
  cp "$root"/build/*.deb "$out/" 2>/dev/null || true
  check "the package: $(cd "$root/build" && echo ${pkg}_*.deb)" compgen -G "$out/${pkg}_*.deb"
  debian_root_release
  echo "      (the build stage took $((SECONDS - start)) s)"
  echo "package-build: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

if [ "${1:-}" = build ]; then
  build_in_fresh_root
  exit
fi
if ! compgen -G "$out/${pkg}_*.deb" >/dev/null; then
  build_in_fresh_root
fi
deb="$(ls "$out"/${pkg}_*.deb)"

# --- the installation -------------------------------------------------------------------------
echo "== fresh root from $debian_root_base in $out/root"
debian_root_new "$out/root" --no-services
root="$debian_root"
cp "$deb" "$root/tmp/"

passed=0
failed=0

start=$SECONDS
check "apt-get install of the package and apache2 (log: $out/root-install.log)" bash -c '
  chroot "$1" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
    sh -c "apt-get update -qq && apt-get install -y -qq --no-install-recommends apache2 logrotate /tmp/$(basename "$2")" \
    >"$3/root-install.log" 2>&1 || { tail -n 20 "$3/root-install.log"; exit 1; }' _ "$root" "$deb" "$out"
echo "      (installation took $((SECONDS - start)) s)"
# What a stock apache2 enables, for the README's undo to come back to.
ls "$root/etc/apache2/mods-enabled" >"$out/stock-modules"
check "a stock Debian 12 enables auth_basic and authz_user, not authz_groupfile" bash -c '
  grep -qx auth_basic.load "$1" && grep -qx authz_user.load "$1" && ! grep -q authz_groupfile "$1"' _ "$out/stock-modules"
check "the PAM service and the tools are in place" in_root sh -c '
  test -f /etc/pam.d/mod_auth_movari2 && test -x /usr/bin/movari-check-files && test -x /usr/bin/movari-mlso-token &&
  test -f /usr/share/man/man1/movari-check-files.1.gz'
check "the manual page, README.Debian and the event log's folder, linked from the ServerRoot" in_root sh -c '
  test -f /usr/share/man/man5/mod_auth_movari2.5.gz && test -f /usr/share/doc/libapache2-mod-auth-movari2/README.Debian &&
  [ "$(readlink /etc/apache2/Admin)" = /var/log/mod_auth_movari2 ] &&
  [ "$(stat -c "%U:%G %a" /var/log/mod_auth_movari2)" = "www-data:adm 750" ]'
check "the workers may write the event log, and logrotate turns it" in_root sh -c '
  su -s /bin/sh -c "echo line >>/etc/apache2/Admin/at_log.wri" www-data &&
  logrotate -d /etc/logrotate.d/libapache2-mod-auth-movari2 2>&1 | { ! grep -i "error"; } &&
  logrotate -f /etc/logrotate.d/libapache2-mod-auth-movari2 && test -s /var/log/mod_auth_movari2/at_log.wri.1'
check "installing enabled nothing" in_root sh -c '! ls /etc/apache2/mods-enabled/ | grep -Eq "auth_movari|require22"'
check "a2enmod auth_movari is refused while authz_user is enabled (it takes the module's words)" \
  refused_with "Module authz_user is enabled - cannot proceed due to conflicts. It needs to be disabled first!" \
  in_root a2enmod auth_movari
check "a2dismod -f auth_basic authz_user authz_groupfile (and nothing else)" in_root a2dismod -f auth_basic authz_user authz_groupfile
check "a2enmod auth_movari (require22 with it), authz_core and authz_host still enabled" in_root sh -c '
  a2enmod auth_movari && test -L /etc/apache2/mods-enabled/require22.load && test -L /etc/apache2/mods-enabled/auth_movari.load &&
  test -L /etc/apache2/mods-enabled/authz_core.load && test -L /etc/apache2/mods-enabled/authz_host.load'
check "apache2ctl configtest" in_root apache2ctl configtest

# The other way round a2enmod cannot refuse (authz_user.load is the apache2 package's): the
# server refuses to start instead.
in_root a2enmod authz_user >"$out/root-authz.log" 2>&1 || true
check "with authz_user enabled again, configtest fails with mod_require22's message" \
  refused_with "mod_require22 cannot be loaded with mod_authz_user.c: both take the words of" \
  in_root apache2ctl configtest
in_root a2dismod -f authz_user >>"$out/root-authz.log" 2>&1 || true
check "apache2ctl configtest passes again" in_root apache2ctl configtest


# A location of the module on a loopback port, served by the root's apache2.
port="$(free_port)"
mkdir -p "$root/etc/apache2/movari" "$root/var/www/html/dalmet"
echo "dalmet" >"$root/var/www/html/dalmet/index.html"
printf 'alice:%s\n' "$(in_root /usr/bin/python3 -c 'import crypt; print(crypt.crypt("Pa55word", crypt.mksalt(crypt.METHOD_SHA512)))' 2>/dev/null)" \
  >"$root/etc/apache2/movari/users"
printf 'dalmet-users: alice\n' >"$root/etc/apache2/movari/groups"
printf 'alice\r\n' >"$root/etc/apache2/movari/public.txt"
echo "Listen 127.0.0.1:$port" >"$root/etc/apache2/ports.conf"
sed -i "s/^<VirtualHost \*:80>/<VirtualHost 127.0.0.1:$port>/" "$root/etc/apache2/sites-available/000-default.conf"
echo "secret" >"$root/var/www/html/dalmet/.htsecret"
# The admin's own section, kept harmless for when the module is gone.
cat >"$root/etc/apache2/conf-available/dalmet.conf" <<'EOF'
<IfModule mod_auth_movari2.c>
  <Location /dalmet>
    AuthType Basic
    AuthName "Dalmet"
    MovariAuthUserFile  /etc/apache2/movari/users
    MovariAuthGroupFile /etc/apache2/movari/groups
    Require group dalmet-users
  </Location>
</IfModule>
EOF
in_root a2enconf dalmet >/dev/null
status_of() {  # status_of PATH USER:PASSWORD (or "") — prints the HTTP status of PATH
  /usr/bin/python3 - "$port" "$1" "$2" <<'EOF'
import base64, http.client, sys
c = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]), timeout=10)
h = {"Authorization": "Basic " + base64.b64encode(sys.argv[3].encode()).decode()} if sys.argv[3] else {}
c.request("GET", sys.argv[2], headers=h)
print(c.getresponse().status)
EOF
}
wait_served() {
  local i
  for i in $(seq 50); do status_of / "" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
answers() {  # answers EXPECTED PATH|CREDENTIALS... — the statuses, in order, must be EXPECTED
  local expected="$1" said="" target
  shift
  wait_served || true
  for target in "$@"; do said="${said:+$said }$(status_of "${target%%|*}" "${target#*|}")"; done
  [ "$said" = "$expected" ] || { echo "answers: $said (wanted $expected)"; tail -n 5 "$root/var/log/apache2/error.log"; return 1; }
}
served() {
  answers "401 401 200 403" "/dalmet/|" "/dalmet/|alice:wrong" "/dalmet/|alice:Pa55word" "/dalmet/.htsecret|alice:Pa55word"
}
default_site() { answers "200 403" "/|" "/.htaccess|"; }
check "apache2ctl start" in_root apache2ctl start
check "the default site still answers 200 (and its .ht files 403) with the module enabled" default_site
check "/dalmet/ answers 401 without credentials, 401 with a wrong password, 200 for alice; .htsecret 403 even for alice" served
# Installing the same package again is an upgrade to the maintainer scripts (configure with
# the old version): the running server reloads. A root without an init system blocks
# invoke-rc.d unless policy-rc.d allows it: it does for this one step.
mv "$root/usr/sbin/policy-rc.d" "$root/policy-rc.d.off"
printf '#!/bin/sh\nexit 0\n' >"$root/usr/sbin/policy-rc.d"
chmod 0755 "$root/usr/sbin/policy-rc.d"
check "an upgrade reloads the running server that has the module enabled" bash -c '
  before="$(grep -c "SIGUSR1 received\|Graceful restart requested" "$1/var/log/apache2/error.log" || true)"
  chroot "$1" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
    dpkg -i "/tmp/$(basename "$2")" >"$3/root-upgrade.log" 2>&1 || { tail -n 20 "$3/root-upgrade.log"; exit 1; }
  for _ in $(seq 50); do
    after="$(grep -c "SIGUSR1 received\|Graceful restart requested" "$1/var/log/apache2/error.log" || true)"
    [ "$after" -gt "$before" ] && exit 0
    sleep 0.1
  done
  echo "no graceful restart in the error log:"; tail -n 5 "$1/var/log/apache2/error.log"; cat "$3/root-upgrade.log"; exit 1' _ "$root" "$deb" "$out"
mv "$root/policy-rc.d.off" "$root/usr/sbin/policy-rc.d"
check "after the upgrade /dalmet/ answers as before" served
in_root apache2ctl stop >/dev/null 2>&1 || true

check "movari-check-files: the account files, read as www-data would" in_root \
  movari-check-files -s www-data -u /etc/apache2/movari/users -g /etc/apache2/movari/groups
check "movari-check-files reports the CR LF public file" \
  refused_with "/etc/apache2/movari/public.txt:1: ends with a carriage return" \
  in_root movari-check-files -p /etc/apache2/movari/public.txt

# Every configuration the README and the manual page show, beside the admin's own section: with
# the module, and after its removal, the server must still start.
/usr/bin/python3 - "$repo" >"$root/etc/apache2/conf-available/movari-examples.conf" <<'EOF'
import pathlib, re, sys
repo = pathlib.Path(sys.argv[1])
blocks = re.findall(r"^```apache\n(.*?)^```$", (repo / "README.md").read_text(), re.M | re.S)
blocks += re.findall(r"^\.nf\n(<IfModule .*?)^\.fi$", (repo / "docs/mod_auth_movari2.5").read_text(), re.M | re.S)
for block in blocks:  # the LoadModule lines are the a2enmod files'
    print("".join(l + "\n" for l in block.splitlines() if not l.startswith("LoadModule ")))
EOF
check "the documents' examples enabled beside it (a2enconf), configtest passes" in_root sh -c '
  grep -q "<IfModule mod_auth_movari2.c>" /etc/apache2/conf-available/movari-examples.conf &&
  a2enconf -q movari-examples && apache2ctl configtest'
check "apt-get remove disables both modules, keeps the configuration and says what to do" in_root sh -c '
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq libapache2-mod-auth-movari2 >/tmp/remove.log 2>&1 &&
  grep -qF "apt-get purge libapache2-mod-auth-movari2 removes" /tmp/remove.log &&
  grep -qF "a2enmod auth_basic authz_user &&" /tmp/remove.log &&
  ! test -e /etc/apache2/mods-enabled/auth_movari.load && ! test -e /etc/apache2/mods-enabled/require22.load &&
  test -f /etc/apache2/mods-available/auth_movari.load && test -f /etc/pam.d/mod_auth_movari2 &&
  ! test -e /usr/lib/apache2/modules/mod_auth_movari2.so'
stop_server() { in_root apache2ctl stop >/dev/null 2>&1 || true; }
check "after removal, with the examples in place: configtest passes and the server starts" \
  in_root sh -c 'apache2ctl configtest && apache2ctl start'
check "after removal: the default site answers 200 as before" default_site
# The README's closing section (<IfModule !mod_auth_movari2.c>) is among the examples.
check "after removal: /dalmet/, closed as the README shows, answers 403" answers "403 403" "/dalmet/|" "/dalmet/|alice:Pa55word"
stop_server
check "the undo that removal names (a2enmod auth_basic authz_user) brings back the stock modules" bash -c '
  chroot "$1" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin a2enmod -q auth_basic authz_user &&
  ls "$1/etc/apache2/mods-enabled" | diff "$2" - &&
  chroot "$1" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin apache2ctl configtest' _ "$root" "$out/stock-modules"
check "apt-get purge removes the configuration" in_root sh -c '
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq libapache2-mod-auth-movari2 >/dev/null &&
  ! test -e /etc/apache2/mods-available/auth_movari.load && ! test -e /etc/pam.d/mod_auth_movari2 &&
  ! test -e /etc/apache2/Admin && ! test -L /etc/apache2/Admin && ! test -e /var/log/mod_auth_movari2'

check "after purge: configtest passes and the server starts" in_root sh -c 'apache2ctl configtest && apache2ctl start'
check "after purge: the default site answers 200 as before" default_site
stop_server

echo "package-root: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
