#!/usr/bin/env bash
# Cross-builds Apache httpd for 64-bit Windows with mingw-w64, with what it is made of:
# APR, APR-util and expat from Debian's source packages, libsodium (which the module links
# statically) from Debian's source too, and the server from either
#   - a source tarball (Apache 2.2, the module's original host; a 2.4 tarball works too), or
#   - `debian`: Debian's apache2 source package, the version installed here, so Apache 2.4
#     for Windows is the 2.4 that the Linux stages run (with PCRE2 from Debian's source).
# Everything lands in one folder under the cache, named after the hashes of the sources, the
# patches and this script: a second run with the same inputs rebuilds nothing. The last line
# printed is that folder (bin/httpd.exe, include/, lib/ with the import libraries, modules/).
#
#   tools/build-windows-httpd.sh path/to/httpd-2.2.NN.tar.xz
#   tools/build-windows-httpd.sh debian
#
# The server links in only its core, the winnt MPM (and on 2.2 the modules every test
# loads); the stock modules the tests load besides are DLLs in modules/, built as Apache for
# Windows builds its modules: against httpd.exe's exports and APR's DLLs.
#
# The cache is $MOVARI_WINDOWS_CACHE, else ${XDG_CACHE_HOME:-$HOME/.cache}/mod_auth_movari2-windows.
# Source packages come through apt with a deb-src list of the cache's own: /etc/apt is not
# touched. 64-bit, so that the tools already used for the libraries' tests (wine64 and the
# x86_64 compilers) do, with one patch to APR's configure for its size formats.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

if [ $# -ne 1 ]; then
  echo "usage: $0 HTTPD-TARBALL | debian" >&2
  exit 2
fi
cache="${MOVARI_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/mod_auth_movari2-windows}"
host=x86_64-w64-mingw32
patches="$root/tools/windows/patches"
jobs="${MOVARI_JOBS:-8}"

for tool in $host-gcc $host-g++ $host-windres apt-get autoreconf cmake make patch sha256sum flock; do
  command -v "$tool" >/dev/null ||
    { echo "$0: $tool not found (tools/install-deps.sh installs what the build needs)" >&2; exit 1; }
done

packages=(apr apr-util expat libsodium)
server_source="$1"
if [ "$server_source" = debian ]; then
  # The same version as the installed apache2, when there is one.
  installed="$(dpkg-query -W -f='${Version}' apache2 2>/dev/null || true)"
  packages+=("apache2${installed:+=$installed}" pcre2)
else
  tarball="$(realpath -e "$1")" || { echo "$0: no such tarball: $1" >&2; exit 1; }
fi

# --- the Debian sources -----------------------------------------------------------------------
# Fetched again on each run (a second or two); when the archive cannot be reached the last
# download is used. Source files are named by their versions, which never change content:
# they are kept side by side in sources/, so that runs at the same time never take away
# each other's files.
apt_dir="$cache/apt"
sources="$cache/sources"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/parts" "$sources"
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
fetch_sources() {  # fetch_sources FOLDER: downloads the packages' sources into it
  local pkg
  # The machine's own archives as source lists, in whichever form it names them: deb822
  # (.sources, as cloud images write them) or one-line (sources.list, as debootstrap does).
  rm -f "$apt_dir/parts/"*.sources
  for list in /etc/apt/sources.list.d/*.sources; do
    [ -f "$list" ] || continue
    sed 's/^Types: deb$/Types: deb-src/' "$list" >"$apt_dir/parts/$(basename "$list")"
  done
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    sed -n 's/^deb \(.*\)$/deb-src \1/p' >"$apt_dir/sources.list" || true
  apt-get "${apt_options[@]}" -qq update >/dev/null 2>&1 || return 1
  for pkg in "${packages[@]}"; do
    # The newest source first; the archive may list an update whose files it no longer has,
    # and then the release's own version does. A pinned version that the archive no longer
    # has gives way to the newest one.
    (cd "$1" && apt-get "${apt_options[@]}" -qq source --download-only "$pkg" >/dev/null 2>&1) ||
      (cd "$1" && apt-get "${apt_options[@]}" -qq source --download-only "${pkg%%=*}/bookworm" >/dev/null 2>&1) ||
      (cd "$1" && apt-get "${apt_options[@]}" -qq source --download-only "${pkg%%=*}" >/dev/null 2>&1) ||
      return 1
  done
}
fresh="$(mktemp -d "$cache/fetch.XXXXXX")"
fetched=()
# One fetch at a time (apt's lists are shared); the files then move into sources/.
if (flock 9 && fetch_sources "$fresh") 9>"$cache/fetch.lock"; then
  for file in "$fresh"/*; do
    fetched+=("$(basename "$file")")
    mv -f "$file" "$sources/"
  done
else
  echo "$0: could not fetch the Debian sources; using the last ones fetched" >&2
fi
rm -rf "$fresh"
orig() {  # orig PACKAGE: its upstream tarball, the one just fetched, else the newest kept
  local found
  found="$(printf '%s\n' "${fetched[@]}" | grep -E "^$1_[^_]*\.orig\.tar\.[a-z0-9]+\$" || true)"
  if [ -z "$found" ]; then
    found="$(find "$sources" -maxdepth 1 -name "$1_*.orig.tar.*" ! -name '*.asc' -printf '%f\n' |
      sort -V | tail -n 1)"
  fi
  [ -n "$found" ] || { echo "$0: no source of $1 in $sources" >&2; exit 1; }
  echo "$sources/$found"
}
apr_src="$(orig apr)" apu_src="$(orig apr-util)" expat_src="$(orig expat)" sodium_src="$(orig libsodium)"
inputs=("$apr_src" "$apu_src" "$expat_src" "$sodium_src")
if [ "$server_source" = debian ]; then
  tarball="$(orig apache2)"
  if [ -n "$installed" ] && [ "$(basename "$tarball")" != "apache2_${installed%-*}.orig.tar.gz" ]; then
    echo "$0: the archive has no source of apache2 $installed; building $(basename "$tarball")" >&2
  fi
  pcre2_src="$(orig pcre2)"
  inputs+=("$pcre2_src")
fi

# Which server: 2.2 or 2.4, by the version its source declares.
release="$(tar -xOf "$tarball" --wildcards '*/include/ap_release.h' 2>/dev/null)" ||
  { echo "$0: $tarball holds no Apache httpd source (no include/ap_release.h)" >&2; exit 1; }
version="$(sed -n 's/^#define AP_SERVER_M\(AJ\|IN\)ORVERSION_NUMBER *\([0-9]*\).*/\2/p' <<<"$release" |
  paste -sd.)"
case "$version" in
  2.2) server_patches=("$patches"/httpd22-*.patch) ;;
  2.4) server_patches=("$patches"/httpd24-*.patch) ;;
  *) echo "$0: Apache $version is neither 2.2 nor 2.4" >&2; exit 1 ;;
esac

# --- the cache key ------------------------------------------------------------------------------
key="$( (sha256sum "$tarball" "${inputs[@]}" "$0" "$patches"/apr-*.patch "${server_patches[@]}" |
  cut -d' ' -f1
  $host-gcc --version | head -n 1) | sha256sum | cut -c1-16)"
prefix="$cache/$key"
if [ -f "$prefix/.complete" ]; then
  echo "Apache $version for Windows in $prefix is already built" >&2
  echo "$prefix"
  exit 0
fi

echo "building Apache $version for Windows into $prefix" >&2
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

# The two generators that run during the server's build are built for Windows: they run
# under wine, in a prefix of the build's own.
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
wine_wrappers() {  # wine_wrappers PROGRAM...: each PROGRAM (PROGRAM.exe) runs under wine
  local program
  for program in "$@"; do
    # shellcheck disable=SC2016 # the wrapper expands them when it runs
    printf '#!/bin/sh\nexec /usr/lib/wine/wine64 "$0.exe" "$@"\n' >"$program"
    chmod +x "$program"
  done
}
# The Windows pieces of the server read APR's private headers, as its own Windows build
# does. -fcommon: the MPM and mpm_common.c both define ap_coredump_dir, as older compilers
# allowed.
server_cppflags="$CPPFLAGS -I$work/apr/include -I$work/apr/include/arch/win32"

httpd22() {
  run ./buildconf --with-apr="$work/apr" --with-apr-util="$work/apr-util"
  # Cross-compiling, configure cannot run its pointer-size test; on 64-bit Windows a pointer
  # is wider than a long. Built in are the modules that the end-to-end tests load into
  # every server (log_config, mime) and two that some of them load (rewrite, info); none of
  # the server's own authentication and authorization modules, which would answer for
  # ours: those are DLLs, loaded only where a test asks for them (below).
  local defaults_off=(authn-file authn-default authz-host authz-groupfile authz-user authz-default
    auth-basic include filter env setenvif version status autoindex asis cgi negotiation dir
    actions userdir alias)
  run ./configure --host=$host --prefix="$prefix" --with-apr="$prefix/bin/apr-1-config" \
    --with-apr-util="$prefix/bin/apu-1-config" --enable-so --enable-rewrite --enable-info \
    "${defaults_off[@]/#/--disable-}" ap_cv_void_ptr_lt_long=no
  # PCRE and mod_status are linked in, not imported from DLLs.
  make_vars=(CFLAGS="-g -O2 -fcommon" CPPFLAGS="$server_cppflags -DPCRE_STATIC -DSTATUS_DECLARE_STATIC")
  run make -C srclib/pcre "${make_vars[@]}" dftables
  run make -C server "${make_vars[@]}" gen_test_char
  wine_wrappers srclib/pcre/dftables server/gen_test_char
  stock_modules=(authn_file authn_dbm authz_host authz_user authz_groupfile auth_basic headers setenvif
    dir include negotiation proxy proxy_http)
}

httpd24() {
  echo "  PCRE2" >&2
  unpack "$pcre2_src" "$work/pcre2"
  cd "$work/pcre2"
  # The library alone (its test programs want a shared build), linked into the server.
  run ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static
  run make -j "$jobs" libpcre2-8.la
  run make install-libLTLIBRARIES install-includeHEADERS install-nodist_includeHEADERS install-binSCRIPTS
  cd "$work/httpd"
  # Linked in: only the core and the winnt MPM (as in Apache's own Windows build), so that
  # every module, mod_authn_core and mod_authz_core among them, is loaded as the tests
  # choose, as on Linux: mod_authz_core must not be loaded beside mod_require22.
  run ./configure --host=$host --prefix="$prefix" --with-apr="$prefix/bin/apr-1-config" \
    --with-apr-util="$prefix/bin/apu-1-config" --with-pcre="$prefix/bin/pcre2-config" \
    --with-mpm=winnt --enable-modules=none --enable-so ap_cv_void_ptr_lt_long=no
  make_vars=(CFLAGS="-g -O2 -fcommon" CPPFLAGS="$server_cppflags")
  run make -C server "${make_vars[@]}" gen_test_char
  wine_wrappers server/gen_test_char
  stock_modules=(authn_core authz_core authz_host authz_user authz_groupfile authn_file authn_dbm
    auth_basic access_compat mime log_config headers setenvif dir include negotiation rewrite info
    proxy proxy_http)
}

echo "  httpd $version" >&2
unpack "$tarball" "$work/httpd"
cd "$work/httpd"
for p in "${server_patches[@]}"; do run patch -p1 -i "$p"; done
"httpd${version/./}"
cd "$work/httpd"
run make -j "$jobs" "${make_vars[@]}"
# libtool's install looks for the programs without their .exe: copy them.
run make install "${make_vars[@]}"
cp .libs/httpd.exe support/.libs/*.exe "$prefix/bin/"

# Modules import the server's functions from httpd.exe: an import library for them, made
# from its export table.
{
  echo "LIBRARY httpd.exe"
  echo "EXPORTS"
  $host-objdump -p "$prefix/bin/httpd.exe" |
    sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] //p'
} >"$prefix/lib/httpd.def"
run $host-dlltool -d "$prefix/lib/httpd.def" -l "$prefix/lib/libhttpd.dll.a"

# The stock modules as DLLs, named .so as Apache for Windows names them. mod_proxy exports
# its functions (PROXY_DECLARE) to the proxy's other modules through an import library.
echo "  modules: ${stock_modules[*]}" >&2
read -ra module_flags <<<"$("$prefix/bin/apr-1-config" --cppflags --includes) $("$prefix/bin/apu-1-config" --includes)"
stock_module() {  # stock_module NAME [COMPILER-ARGS...]
  local name="$1" source
  shift
  source="$(find modules -name "mod_$name.c" | head -n 1)"
  [ -n "$source" ] || { echo "$0: Apache $version has no mod_$name.c" >&2; exit 1; }
  run $host-gcc -shared -g -O2 "$CPPFLAGS" "${module_flags[@]}" -I"$prefix/include" \
    -I"$(dirname "$source")" -Iserver -o "$prefix/modules/mod_$name.so" "$source" "$@" \
    -L"$prefix/lib" -lhttpd -laprutil-1 -lapr-1 -lws2_32
}
mkdir -p "$prefix/modules"
for name in "${stock_modules[@]}"; do
  case "$name" in
    proxy) stock_module proxy modules/proxy/proxy_util.c -DPROXY_DECLARE_EXPORT \
      -Wl,--out-implib,"$prefix/lib/libmod_proxy.dll.a" ;;
    proxy_*) stock_module "$name" "$prefix/lib/libmod_proxy.dll.a" ;;
    *) stock_module "$name" ;;
  esac
done
/usr/lib/wine/wineserver -k 2>/dev/null || true

touch "$prefix/.complete"
rm -rf "$work"
echo "$prefix"
