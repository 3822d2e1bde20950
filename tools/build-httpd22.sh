#!/usr/bin/env bash
# Builds Apache httpd 2.2 from a source tarball against Debian's APR, APR-util and PCRE, and
# installs it into a folder of the build tree (build-httpd22/install unless a second argument
# names another). A stamp in the installation records the tarball's SHA-256 and the configure
# line: a second run with the same tarball rebuilds nothing. The last line printed is the
# installed apxs, which the module's build takes as -DAPXS=.
#
#   tools/build-httpd22.sh path/to/httpd-2.2.NN.tar.xz [install-folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 TARBALL [INSTALL-FOLDER]" >&2
  exit 2
fi
tarball="$(realpath -e "$1")" || { echo "$0: no such tarball: $1" >&2; exit 1; }
prefix="$(realpath -m "${2:-$root/build-httpd22/install}")"
work="$(dirname "$prefix")/src"
stamp="$prefix/.built-from"

for tool in apr-1-config apu-1-config pcre-config autoconf autoheader libtoolize make cc; do
  command -v "$tool" >/dev/null ||
    { echo "$0: $tool not found (tools/install-deps.sh installs what the build needs)" >&2; exit 1; }
done

# Proxy modules are not part of 2.2's "most"; the end-to-end tests load them.
configure_args=(--prefix="$prefix"
  --with-apr="$(command -v apr-1-config)" --with-apr-util="$(command -v apu-1-config)"
  --with-pcre="$(command -v pcre-config)"
  --enable-so --enable-mods-shared=most --enable-proxy=shared --enable-proxy-http=shared
  --with-mpm=prefork)
wanted="$(sha256sum "$tarball" | cut -d' ' -f1) ${configure_args[*]}"

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ] && [ -x "$prefix/bin/apxs" ]; then
  echo "Apache 2.2 in $prefix is already built from $(basename "$tarball")" >&2
  echo "$prefix/bin/apxs"
  exit 0
fi

echo "building Apache 2.2 from $tarball into $prefix" >&2
rm -rf "$work" "$prefix"
mkdir -p "$work/httpd"
tar -xJf "$tarball" -C "$work/httpd" --strip-components=1
log="$work/build.log"

# buildconf wants APR and APR-util source trees; it only copies a few build files out of
# them, which Debian installs with the -dev packages.
apr_build="$(apr-1-config --installbuilddir)"
mkdir -p "$work/apr/build" "$work/apr-util/build"
cp "$apr_build"/* "$work/apr/build/"
cp /usr/share/misc/config.guess /usr/share/misc/config.sub "$work/apr/build/"
: > "$work/apr-util/Makefile.in"
cp "$apr_build/find_apu.m4" "$work/apr-util/build/"

cd "$work/httpd"
run() {
  if ! "$@" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "$0: failed: $* (whole log: $log)" >&2
    exit 1
  fi
}
run ./buildconf --with-apr="$work/apr" --with-apr-util="$work/apr-util"
run ./configure "${configure_args[@]}"
run make -j "$(nproc)"
run make install

echo "$wanted" > "$stamp"
"$prefix/bin/httpd" -v >&2
echo "$prefix/bin/apxs"
