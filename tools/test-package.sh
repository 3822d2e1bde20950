#!/usr/bin/env bash
# shellcheck disable=SC2016  # the checks run bash -c '…' _ ARGS: $1, $2 are the inner shell's
# Builds the Debian package from the repository with Debian's own tools (dpkg-buildpackage,
# debhelper, dh_apache2) and tests it without installing it on this machine. As root with
# debootstrap, tools/test-package-root.sh builds it in a fresh Debian 12 root that holds only
# its Build-Depends (no npm, no test toolchain); otherwise it is built on this machine. Then:
#   - its contents, control fields, conffiles and maintainer scripts;
#   - a2enmod, a2dismod and apache2ctl configtest on a copy of this machine's /etc/apache2
#     with the package's files (APACHE_CONFDIR), the modules loaded from the unpacked package:
#     auth_movari and require22 enabled once authz_core is off, require22 refused while
#     authz_core is on, the server's refusal when authz_core comes back;
#   - movari-check-files from the package on a clean and a broken file;
#   - as root, with debootstrap: tools/test-package-root.sh, which installs the package into a
#     fresh Debian 12 root and tries it there (MOVARI_PACKAGE_ROOT=0 leaves that out).
#
#   tools/test-package.sh            (as root or as an ordinary user)
#
# Everything is written under build-package/ (MOVARI_PACKAGE_DIR): a copy of the tree, the
# package, the sandbox. Ends with "package: N passed, N failed"; exits non-zero on a failure.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
out="${MOVARI_PACKAGE_DIR:-$repo/build-package}"
export LC_ALL=C.UTF-8
pkg=libapache2-mod-auth-movari2
passed=0
failed=0

# shellcheck source=tools/package-checks.sh
. "$repo/tools/package-checks.sh"
# shellcheck source=tools/debian-root.sh
. "$repo/tools/debian-root.sh"

for tool in dpkg-buildpackage dh dh_apache2 a2enmod apache2ctl; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] ||
    { echo "$tool is missing: run tools/install-deps.sh" >&2; exit 1; }
done
export PATH="$PATH:/usr/sbin:/sbin"

# --- the package ---------------------------------------------------------------------------
# As root with debootstrap, tools/test-package-root.sh builds it as a new machine would: from a
# clean copy of the tree, in a fresh Debian 12 root that holds nothing but its Build-Depends.
# Otherwise it is built here, from a copy of the tree (the files git tracks or would track).
# A root that an interrupted run left mounted is never deleted through its mounts (/dev is
# bound into it).
unmount_under "$out"
rm -rf --one-file-system "$out"
mkdir -p "$out"
fresh_root=""  # why the fresh roots cannot be used; empty when they can
if [ "${MOVARI_PACKAGE_ROOT:-1}" = 0 ]; then
  fresh_root="MOVARI_PACKAGE_ROOT=0"
elif [ "$(id -u)" -ne 0 ]; then
  fresh_root="needs root (chroot, mounts); run tools/test-package-root.sh as root"
elif ! command -v debootstrap >/dev/null; then
  fresh_root="debootstrap is missing (tools/install-deps.sh)"
fi
if [ -z "$fresh_root" ]; then
  if ! MOVARI_PACKAGE_DIR="$out" "$repo/tools/test-package-root.sh" build; then
    echo "package: $passed passed, 1 failed"
    exit 1
  fi
else
  echo "SKIPPED  the build in a fresh Debian root with only the Build-Depends: $fresh_root"
  source_copy "$repo" "$out/src"
  echo "== building $pkg here (log: $out/build.log)"
  if ! (cd "$out/src" && DEB_BUILD_OPTIONS="parallel=$(nproc) nocheck" dpkg-buildpackage -b -uc -us) \
      >"$out/build.log" 2>&1; then
    tail -n 40 "$out/build.log" >&2
    echo "FAIL  dpkg-buildpackage"
    echo "package: $passed passed, 1 failed"
    exit 1
  fi
fi
deb="$(ls "$out"/${pkg}_*.deb)"
echo "PASS  dpkg-buildpackage: $(basename "$deb")"
passed=$((passed + 1))

# --- contents and control data -------------------------------------------------------------
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$out/contents"
dpkg-deb -e "$deb" "$out/control"
has_files() {
  local f
  for f in "$@"; do grep -qx "$f" "$out/contents" || { echo "missing: $f"; return 1; }; done
}
check "the modules, a2enmod files, example, PAM service, tools and manual pages" has_files \
  /usr/lib/apache2/modules/mod_auth_movari2.so /usr/lib/apache2/modules/mod_require22.so \
  /etc/apache2/mods-available/auth_movari.load /etc/apache2/mods-available/require22.load \
  /etc/apache2/mods-available/auth_movari.conf /etc/pam.d/mod_auth_movari2 \
  /usr/bin/movari-mlso-token /usr/bin/movari-check-files \
  /usr/share/man/man1/movari-mlso-token.1.gz /usr/share/man/man1/movari-check-files.1.gz
doc=/usr/share/doc/$pkg
check "the admin's documents: the module's manual page, README.Debian, the guide, the library README" has_files \
  /usr/share/man/man5/mod_auth_movari2.5.gz "$doc/README.Debian" "$doc/README.md" "$doc/lib/nt_logon/README.md"
check "the event log's logrotate file" has_files "/etc/logrotate.d/$pkg"
# The shipped files name documents by their installed paths; each must be in the package.
check "every installed document the shipped files point at is in the package" bash -c '
  dir="$(mktemp -d)"; dpkg-deb -x "$1" "$dir"; status=0
  for f in etc/pam.d/mod_auth_movari2 etc/apache2/mods-available/auth_movari.conf usr/share/doc/$3/README.Debian; do
    [ -f "$dir/$f" ] || { echo "missing: /$f"; status=1; continue; }
    for named in $(grep -o "/usr/share/doc/$3/[A-Za-z0-9_./-]*[A-Za-z0-9]" "$dir/$f"); do
      grep -qx "$named" "$2" || { echo "/$f points at $named, which the package does not hold"; status=1; }
    done
    for page in $(grep -o "man 5 [a-z0-9_]*" "$dir/$f" | cut -d" " -f3); do
      grep -qx "/usr/share/man/man5/$page.5.gz" "$2" || { echo "/$f names man 5 $page, which is not installed"; status=1; }
    done
  done
  rm -rf "$dir"; exit $status' _ "$deb" "$out/contents" "$pkg"
depends="$(dpkg-deb -f "$deb" Depends)"
check "Depends names the server's module API and python3 ($depends)" \
  grep -Eq 'apache2-api-[0-9]+.*python3|python3.*apache2-api-[0-9]+' <<<"$depends"
check "the configuration files are conffiles" bash -c '
  for f in /etc/apache2/mods-available/auth_movari.load /etc/apache2/mods-available/require22.load \
           /etc/apache2/mods-available/auth_movari.conf /etc/pam.d/mod_auth_movari2 \
           /etc/logrotate.d/libapache2-mod-auth-movari2; do
    grep -qx "$f" "$1/conffiles" || { echo "not a conffile: $f"; exit 1; }
  done' _ "$out/control"
check "installing enables nothing (no enmod in postinst)" \
  bash -c '! grep -q "apache2_invoke enmod" "$1/postinst" 2>/dev/null' _ "$out/control"
# auth_movari first: it depends on require22.
check "removal disables both modules (prerm and postrm)" bash -c '
  for script in prerm postrm; do
    grep -q "for conf in auth_movari require22 " "$1/$script" && grep -q "apache2_invoke dismod" "$1/$script" ||
      { echo "$script does not disable the modules"; exit 1; }
  done' _ "$out/control"
# An upgrade (configure with the old version) reloads a server with either module enabled,
# through Debian's helper, which runs configtest first; a fresh install does not.
check "an upgrade reloads the server when the module is enabled (postinst)" bash -c '
  grep -q "^if \[ \"\$1\" = configure \] && \[ -n \"\$2\" \] && \[ -e /usr/share/apache2/apache2-maintscript-helper \]" "$1/postinst" &&
  grep -q "apache2_has_module auth_movari || apache2_has_module require22" "$1/postinst" &&
  grep -q "apache2_reload reload" "$1/postinst"' _ "$out/control"
check "removal says what to do next (postrm)" bash -c '
  for said in "remove or wrap in <IfModule mod_auth_movari2.c>" "are served without a login" \
              "a2enmod auth_basic authz_user &&" "apt-get purge libapache2-mod-auth-movari2 removes"; do
    grep -qF "$said" "$1/postrm" || { echo "postrm does not say: $said"; exit 1; }
  done' _ "$out/control"
check "the maintainer scripts pass sh -n" bash -c 'for s in postinst prerm postrm; do sh -n "$1/$s" || exit 1; done' _ "$out/control"

mkdir -p "$out/unpacked"
dpkg-deb -x "$deb" "$out/unpacked"
u="$out/unpacked"
check "each module exports its module record only" bash -c '
  [ "$(nm -D --defined-only "$1/usr/lib/apache2/modules/mod_auth_movari2.so" | awk "{print \$3}")" = auth_movari_module ] &&
  [ "$(nm -D --defined-only "$1/usr/lib/apache2/modules/mod_require22.so" | awk "{print \$3}")" = require22_module ]' _ "$u"
check "the example configuration is commented out" \
  bash -c '! grep -Ev "^[[:space:]]*(#|$)" "$1/etc/apache2/mods-available/auth_movari.conf"' _ "$u"
check "the manual pages render without warnings" bash -c '
  for page in "$1"/usr/share/man/man1/*.1.gz "$1"/usr/share/man/man5/*.5.gz; do
    warnings="$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1)"
    [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
  done' _ "$u"

# --- a2enmod and the server, on a copy of /etc/apache2 with the package's files -----------
# Debian's a2enmod and apache2ctl take another configuration folder from APACHE_CONFDIR; the
# copy's LoadModule lines name the unpacked modules.
sandbox="$out/apache2"
cp -a /etc/apache2 "$sandbox"
cp "$u"/etc/apache2/mods-available/* "$sandbox/mods-available/"
sed -i "s|/usr/lib/apache2/modules/mod_auth_movari2.so|$u&|; s|/usr/lib/apache2/modules/mod_require22.so|$u&|" \
  "$sandbox"/mods-available/{auth_movari,require22}.load
mkdir -p "$out/state" "$out/run" "$out/log"
cat >>"$sandbox/envvars" <<EOF
export APACHE_RUN_DIR=$out/run APACHE_PID_FILE=$out/run/apache2.pid APACHE_LOCK_DIR=$out/run
export APACHE_LOG_DIR=$out/log
EOF
# apache2ctl hands its run folders to the server's user: for an ordinary user, that is itself.
if [ "$(id -u)" -ne 0 ]; then
  echo "export APACHE_RUN_USER=$(id -un) APACHE_RUN_GROUP=$(id -gn)" >>"$sandbox/envvars"
fi
sbx() {
  env APACHE_CONFDIR="$sandbox" APACHE_STATE_DIRECTORY="$out/state" "$@"
}
enabled() { [ -L "$sandbox/mods-enabled/$1.load" ]; }

check "a2enmod require22 is refused while authz_user is enabled, saying what to do" \
  refused_with "Module authz_user is enabled - cannot proceed due to conflicts. It needs to be disabled first!" \
  sbx a2enmod require22
check "a2enmod auth_movari is refused too (it depends on require22) and enables nothing" bash -c '
  ! env APACHE_CONFDIR="$1" APACHE_STATE_DIRECTORY="$2" a2enmod auth_movari &&
  [ ! -e "$1/mods-enabled/auth_movari.load" ] && [ ! -e "$1/mods-enabled/require22.load" ]' _ "$sandbox" "$out/state"
check "a2dismod -f authz_user authz_groupfile" sbx a2dismod -f authz_user authz_groupfile
# a2enmod takes the dependencies first: require22 is enabled before auth_movari is refused.
check "a2enmod auth_movari is refused while auth_basic is enabled" \
  refused_with "Module auth_basic is enabled - cannot proceed due to conflicts. It needs to be disabled first!" \
  sbx a2enmod auth_movari
check "a2dismod -f auth_basic" sbx a2dismod -f auth_basic
check "a2enmod auth_movari enables auth_movari and require22, beside authz_core and authz_host" bash -c '
  env APACHE_CONFDIR="$1" APACHE_STATE_DIRECTORY="$2" a2enmod auth_movari &&
  [ -L "$1/mods-enabled/auth_movari.load" ] && [ -L "$1/mods-enabled/auth_movari.conf" ] &&
  [ -L "$1/mods-enabled/require22.load" ] && [ -L "$1/mods-enabled/authz_core.load" ] &&
  [ -L "$1/mods-enabled/authz_host.load" ]' _ "$sandbox" "$out/state"
check "apache2ctl configtest passes with both modules" sbx apache2ctl configtest
check "a2dismod require22 is refused while auth_movari depends on it" \
  refused_with "The following modules depend on require22 and need to be disabled first: auth_movari" \
  sbx a2dismod require22
# a2enmod reads conflicts only from the file of the module it enables, and authz_user's is the
# apache2 package's own: the other way round the server itself refuses to start.
sbx a2enmod authz_user >"$out/authz_user.log" 2>&1 || true
check "with authz_user enabled again, configtest fails with mod_require22's message" \
  refused_with "mod_require22 cannot be loaded with mod_authz_user.c: both take the words of" \
  sbx apache2ctl configtest
# The README's and README.Debian's way back: the stock modules again, the server as before.
check "undoing it: a2dismod auth_movari require22, a2enmod auth_basic authz_user" bash -c '
  env APACHE_CONFDIR="$1" APACHE_STATE_DIRECTORY="$2" a2dismod auth_movari require22 &&
  env APACHE_CONFDIR="$1" APACHE_STATE_DIRECTORY="$2" a2enmod auth_basic authz_user &&
  env APACHE_CONFDIR="$1" APACHE_STATE_DIRECTORY="$2" apache2ctl configtest &&
  [ ! -e "$1/mods-enabled/auth_movari.load" ] && [ ! -e "$1/mods-enabled/require22.load" ]' _ "$sandbox" "$out/state"

# --- the checker as installed ----------------------------------------------------------------
printf 'alice\nstaff\n' >"$out/public-clean.txt"
printf 'alice\r\nstaff\r\n' >"$out/public-crlf.txt"
check "movari-check-files passes a clean file" /usr/bin/python3 "$u/usr/bin/movari-check-files" -q -p "$out/public-clean.txt"
check "movari-check-files reports a CR LF public file" bash -c '
  said="$(/usr/bin/python3 "$1" -p "$2")"; status=$?
  [ "$status" -eq 1 ] && grep -q "^$2:1: ends with a carriage return" <<<"$said"' _ "$u/usr/bin/movari-check-files" "$out/public-crlf.txt"

# --- the installation in a fresh Debian root ----------------------------------------------
if [ -n "$fresh_root" ]; then
  echo "SKIPPED  installation in a fresh Debian root: $fresh_root"
elif MOVARI_PACKAGE_DIR="$out" "$repo/tools/test-package-root.sh"; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
fi

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
