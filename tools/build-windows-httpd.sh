#!/usr/bin/env bash
# Cross-builds Apache httpd 2.2 for 64-bit Windows with mingw-w64, with what it is made of:
# APR, APR-util and expat from Debian's source packages, httpd from a source tarball, and
# libsodium (which the module links statically) from Debian's source too. Everything lands
# in one folder under the cache, named after the hashes of the sources, the patches and this
# script: a second run with the same inputs rebuilds nothing. The last line printed is that
# folder (bin/httpd.exe, include/, lib/ with the import libraries, modules/).
#
#   tools/build-windows-httpd.sh path/to/httpd-2.2.NN.tar.xz
#
# The cache is $MOVARI_WINDOWS_CACHE, else ${XDG_CACHE_HOME:-$HOME/.cache}/mod_auth_movari2-windows.
# Source packages come through apt with a deb-src list of the cache's own: /etc/apt is not
# touched. 64-bit, so that the tools already used for the libraries' tests (wine64 and the
# x86_64 compilers) do, with one patch to APR's configure for its size formats.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

if [ $# -ne 1 ]; then
  echo "usage: $0 HTTPD-TARBALL" >&2
  exit 2
fi
tarball="$(realpath -e "$1")" || { echo "$0: no such tarball: $1" >&2; exit 1; }
cache="${MOVARI_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/mod_auth_movari2-windows}"
host=x86_64-w64-mingw32
patches="$root/tools/windows/patches"
jobs="${MOVARI_JOBS:-8}"

for tool in $host-gcc $host-g++ $host-windres apt-get autoreconf cmake make patch sha256sum; do
  command -v "$tool" >/dev/null ||
    { echo "$0: $tool not found (tools/install-deps.sh installs what the build needs)" >&2; exit 1; }
done

# --- the Debian sources -----------------------------------------------------------------------
# Fetched again on each run (a second or two); when the archive cannot be reached the last
# download is used.
packages=(apr apr-util expat libsodium)
apt_dir="$cache/apt"
downloads="$cache/downloads"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/parts" "$downloads"
# The machine's own archives as source lists, in whichever form it names them: deb822
# (.sources, as cloud images write them) or one-line (sources.list, as debootstrap does).
rm -f "$apt_dir/parts/"*.sources
for list in /etc/apt/sources.list.d/*.sources; do
  [ -f "$list" ] || continue
  sed 's/^Types: deb$/Types: deb-src/' "$list" >"$apt_dir/parts/$(basename "$list")"
done
cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
  sed -n 's/^deb \(.*\)$/deb-src \1/p' >"$apt_dir/sources.list" || true
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
fetch_sources() {
  local fresh="$downloads.new" pkg
  rm -rf "$fresh"
  mkdir -p "$fresh"
  apt-get "${apt_options[@]}" -qq update >/dev/null 2>&1 || return 1
  for pkg in "${packages[@]}"; do
    # The newest source first; the archive may list an update whose files it no longer has,
    # and then the release's own version does.
    (cd "$fresh" && apt-get "${apt_options[@]}" -qq source --download-only "$pkg" >/dev/null 2>&1) ||
      (cd "$fresh" && apt-get "${apt_options[@]}" -qq source --download-only "$pkg/bookworm" >/dev/null 2>&1) ||
      return 1
  done
  rm -rf "$downloads"
  mv "$fresh" "$downloads"
}
if ! fetch_sources; then
  rm -rf "$downloads.new"
  echo "$0: could not fetch the Debian sources; using the last ones fetched" >&2
fi
orig() {  # orig PACKAGE: the one upstream tarball of that source package
  local found=("$downloads/$1"_*.orig.tar.*)
  found=("${found[@]/%.asc/}")
  [ -f "${found[0]}" ] || { echo "$0: no source of $1 in $downloads" >&2; exit 1; }
  echo "${found[0]}"
}
apr_src="$(orig apr)" apu_src="$(orig apr-util)" expat_src="$(orig expat)" sodium_src="$(orig libsodium)"

# --- the cache key ------------------------------------------------------------------------------
key="$( (sha256sum "$tarball" "$apr_src" "$apu_src" "$expat_src" "$sodium_src" "$0" "$patches"/* |
  cut -d' ' -f1
  $host-gcc --version | head -n 1) | sha256sum | cut -c1-16)"
prefix="$cache/$key"
if [ -f "$prefix/.complete" ]; then
  echo "Apache for Windows in $prefix is already built" >&2
  echo "$prefix"
  exit 0
fi

echo "building Apache 2.2 for Windows into $prefix" >&2
work="$cache/work-$key"
rm -rf "$work" "$prefix"
mkdir -p "$work"
log="$work/build.log"
run() {
  if ! "$@" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "$0: failed: $* (whole log: $log)" >&2
    exit 1
  fi
}
unpack() {  # unpack TARBALL FOLDER
  mkdir -p "$2"
  tar -xf "$1" -C "$2" --strip-components=1
}

# Windows Vista is the oldest target: APR's interface-name calls need its headers.
export CPPFLAGS="-D_WIN32_WINNT=0x0600"
toolchain=(-DCMAKE_SYSTEM_NAME=Windows "-DCMAKE_C_COMPILER=$host-gcc"
  "-DCMAKE_RC_COMPILER=$host-windres" -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release)

echo "  expat" >&2
unpack "$expat_src" "$work/expat"
run cmake -S "$work/expat/expat" -B "$work/expat/build" "${toolchain[@]}" -DEXPAT_BUILD_TOOLS=OFF \
  -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=ON
run cmake --build "$work/expat/build" -j "$jobs" --target install

echo "  libsodium" >&2
unpack "$sodium_src" "$work/libsodium"
cd "$work/libsodium"
# The tarball is the repository's tree, without configure. The module needs only
# sodium_init and sodium_memcmp: the minimal build has them.
run autoreconf -fi
run ./configure --enable-minimal --host=$host --prefix="$prefix" --disable-shared --enable-static
run make -j "$jobs" install

echo "  APR" >&2
unpack "$apr_src" "$work/apr"
cd "$work/apr"
for p in "$patches"/apr-*.patch; do run patch -p1 -i "$p"; done
# The interface-name calls that configure finds live in iphlpapi.
run ./configure --host=$host --prefix="$prefix" LIBS=-liphlpapi
run make -j "$jobs"
run make install

echo "  APR-util" >&2
unpack "$apu_src" "$work/apr-util"
cd "$work/apr-util"
run ./configure --host=$host --prefix="$prefix" --with-apr="$prefix/bin/apr-1-config" \
  --with-expat="$prefix"
run make -j "$jobs"
run make install

echo "  httpd" >&2
unpack "$tarball" "$work/httpd"
cd "$work/httpd"
for p in "$patches"/httpd-*.patch; do run patch -p1 -i "$p"; done
run ./buildconf --with-apr="$work/apr" --with-apr-util="$work/apr-util"
# Cross-compiling, configure cannot run its pointer-size test; on 64-bit Windows a pointer
# is wider than a long. Built in are the modules that the end-to-end tests load into every
# server (log_config, mime) and two that some of them load (rewrite, info); none of the
# server's own authentication and authorization modules, which would answer for ours.
# (Built as DLLs, the server's modules would need import libraries of their own.)
defaults_off=(authn-file authn-default authz-host authz-groupfile authz-user authz-default
  auth-basic include filter env setenvif version status autoindex asis cgi negotiation dir
  actions userdir alias)
run ./configure --host=$host --prefix="$prefix" --with-apr="$prefix/bin/apr-1-config" \
  --with-apr-util="$prefix/bin/apu-1-config" --enable-so --enable-rewrite --enable-info \
  "${defaults_off[@]/#/--disable-}" ap_cv_void_ptr_lt_long=no
# The Windows pieces of the server read APR's private headers, as its own Windows build
# does. PCRE and mod_status are linked in, not imported from DLLs. -fcommon: the MPM and
# mpm_common.c both define ap_coredump_dir, as older compilers allowed.
make_vars=(CFLAGS="-g -O2 -fcommon"
  CPPFLAGS="$CPPFLAGS -DPCRE_STATIC -DSTATUS_DECLARE_STATIC -I$work/apr/include -I$work/apr/include/arch/win32")
# Two generators run during the build: built for Windows, they run under wine.
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
run make -C srclib/pcre "${make_vars[@]}" dftables
run make -C server "${make_vars[@]}" gen_test_char
for generator in srclib/pcre/dftables server/gen_test_char; do
  # shellcheck disable=SC2016 # the wrapper expands them when it runs
  printf '#!/bin/sh\nexec /usr/lib/wine/wine64 "$0.exe" "$@"\n' >"$generator"
  chmod +x "$generator"
done
run make -j "$jobs" "${make_vars[@]}"
# libtool's install looks for the programs without their .exe: copy them.
run make install "${make_vars[@]}"
cp .libs/httpd.exe support/.libs/*.exe "$prefix/bin/"
/usr/lib/wine/wineserver -k 2>/dev/null || true

# Modules import the server's functions from httpd.exe: an import library for them, made
# from its export table.
{
  echo "LIBRARY httpd.exe"
  echo "EXPORTS"
  $host-objdump -p "$prefix/bin/httpd.exe" |
    sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] //p'
} >"$prefix/lib/httpd.def"
run $host-dlltool -d "$prefix/lib/httpd.def" -l "$prefix/lib/libhttpd.dll.a"

touch "$prefix/.complete"
rm -rf "$work"
echo "$prefix"
