# shellcheck shell=bash
# Fresh Debian 12 roots for the checks that try the project on a machine of its own:
# tools/check-bare-machine.sh and tools/test-package-root.sh source this file (and
# tools/test-package.sh, for unmount_under). Root only, except for unmount_under and free_port.
#
# One cached bootstrap, $debian_root_cache/bootstrap (MOVARI_FRESH_ROOT, default
# /work/fresh-root, outside the repository), made once with debootstrap's minbase from
# MOVARI_DEBIAN_MIRROR and never changed: every root is a copy of it.
#
#   debian_root_bootstrap              makes the cached bootstrap unless it is there
#   debian_root_build_deps CONTROL     makes the cached build root of that debian/control unless
#                                      it is there; sets debian_root_build_base
#   debian_root_new DIR [--no-services] [--from BASE]
#                                      replaces DIR with a fresh copy of the bootstrap (or of
#                                      BASE), mounted; sets debian_root
#   debian_root_processes              "PID COMMAND" of each process running inside debian_root
#   debian_root_release                ends those processes and unmounts what debian_root_new mounted
#   unmount_under DIR                  unmounts whatever is mounted below DIR (a run that was killed)
#   free_port                          a free TCP port on 127.0.0.1 (a root shares the host's network)

debian_root_cache="${MOVARI_FRESH_ROOT:-/work/fresh-root}"
debian_root_mirror="${MOVARI_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
debian_root_security="${MOVARI_DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}"
debian_root_base="$debian_root_cache/bootstrap"
debian_root=""
# shellcheck disable=SC2034  # the callers' (tools/test-package-root.sh)
debian_root_build_base=""
debian_root_mounts=()

# sudo for the bare-machine check's ordinary user (its sudo rights); nothing else beyond
# minbase, so that a root lacks what a new machine lacks (a locale, for one).
debian_root_recipe="debootstrap --variant=minbase --include=sudo,passwd bookworm"

debian_root_bootstrap() {
  # The recipe is kept in the marker: a cache made another way is made again.
  if [ "$(cat "$debian_root_base/.complete" 2>/dev/null)" = "$debian_root_recipe $debian_root_mirror" ]; then
    return 0
  fi
  command -v debootstrap >/dev/null || { echo "debootstrap missing: run tools/install-deps.sh" >&2; return 1; }
  echo "== bootstrapping Debian 12 (minbase) into $debian_root_base (log: $debian_root_cache/bootstrap.log)"
  mkdir -p "$debian_root_cache"
  unmount_under "$debian_root_base"
  rm -rf --one-file-system "$debian_root_base"
  # shellcheck disable=SC2086  # the recipe is a list of words
  $debian_root_recipe "$debian_root_base" "$debian_root_mirror" >"$debian_root_cache/bootstrap.log" 2>&1 ||
    { tail -n 30 "$debian_root_cache/bootstrap.log" >&2; return 1; }
  cat >"$debian_root_base/etc/apt/sources.list" <<EOF
deb $debian_root_mirror bookworm main
deb $debian_root_mirror bookworm-updates main
deb $debian_root_security bookworm-security main
EOF
  rm -rf "$debian_root_base/var/cache/apt/archives/"*.deb
  echo "$debian_root_recipe $debian_root_mirror" >"$debian_root_base/.complete"
}

unmount_under() {  # unmount_under DIR: never delete a root through a mount (/dev is bound in)
  local dir mnt
  dir="$(realpath -m -- "$1")"
  # The deepest first: /proc/self/mounts lists them in the order they were made.
  while read -r mnt; do
    umount "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null || true
  done < <(awk -v d="$dir/" 'substr($2, 1, length(d)) == d { print $2 }' /proc/self/mounts | tac)
}

debian_root_mount() {  # debian_root_mount TYPE-OR---bind SOURCE TARGET [OPTIONS]
  mkdir -p "$3"
  if [ "$1" = --bind ]; then mount --bind "$2" "$3"; else mount -t "$1" -o "${4:-defaults}" "$2" "$3"; fi
  debian_root_mounts+=("$3")
  if [ "$1" = --bind ] && [ -n "${4:-}" ]; then mount -o "remount,bind,$4" "$3"; fi
}

debian_root_new() {  # debian_root_new DIR [--no-services] [--from BASE]
  local dir="$1" services=1 base="$debian_root_base"
  shift
  while (($#)); do
    case "$1" in
    --no-services) services=0 ;;
    --from) base="$2"; shift ;;
    *) echo "debian_root_new: unknown option $1" >&2; return 1 ;;
    esac
    shift
  done
  debian_root_bootstrap
  debian_root_release
  debian_root="$(realpath -m -- "$dir")"
  debian_root_release  # what an earlier run left running in this folder
  unmount_under "$debian_root"
  rm -rf --one-file-system "$debian_root"
  mkdir -p "$(dirname "$debian_root")"
  cp -a "$base" "$debian_root"
  rm -f "$debian_root/.complete"
  cp /etc/resolv.conf "$debian_root/etc/resolv.conf"
  # The trust roots this network's machines add locally (a TLS-inspecting gateway's, say),
  # as a new machine here has them too; Debian's ca-certificates takes them in on install.
  if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
    mkdir -p "$debian_root/usr/local/share/ca-certificates"
    cp /usr/local/share/ca-certificates/*.crt "$debian_root/usr/local/share/ca-certificates/"
  fi
  debian_root_mount proc proc "$debian_root/proc"
  debian_root_mount --bind /sys "$debian_root/sys" ro
  debian_root_mount --bind /dev "$debian_root/dev"
  debian_root_mount --bind /dev/pts "$debian_root/dev/pts"
  debian_root_mount tmpfs tmpfs "$debian_root/dev/shm" mode=1777
  # --no-services: the package test starts apache2 itself, on a port of its own, after
  # changing its configuration; the packages' scripts must not start it on port 80 first.
  # The bare-machine check leaves the scripts as a new machine has them.
  if ((!services)); then
    printf '#!/bin/sh\nexit 101\n' >"$debian_root/usr/sbin/policy-rc.d"
    chmod 755 "$debian_root/usr/sbin/policy-rc.d"
  fi
}

# A root for building the package with nothing but its Build-Depends: the bootstrap with
# `apt-get build-dep` of debian/control done, cached beside it under the hash of that file and
# of the bootstrap's recipe (another Build-Depends makes another root; the old one goes).
# shellcheck disable=SC2034  # debian_root_build_base is the callers'
debian_root_build_deps() {  # debian_root_build_deps CONTROL
  local control="$1" key dir old
  debian_root_bootstrap
  key="$( (cat "$control"; echo "$debian_root_recipe $debian_root_mirror") | sha256sum | cut -c1-16)"
  dir="$debian_root_cache/build-deps-$key"
  debian_root_build_base="$dir"
  [ -f "$dir/.complete" ] && return 0
  for old in "$debian_root_cache"/build-deps-*; do
    [ -e "$old" ] || continue
    unmount_under "$old"
    rm -rf --one-file-system "$old"
  done
  echo "== installing the Build-Depends of $control into $dir (log: $dir.log)"
  debian_root_new "$dir.new" --no-services
  mkdir -p "$debian_root/tmp/build-deps/debian"
  cp "$control" "$debian_root/tmp/build-deps/debian/control"
  if ! chroot "$debian_root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
      sh -c 'apt-get update -qq && apt-get build-dep -y -qq --no-install-recommends /tmp/build-deps && apt-get clean' \
      >"$dir.log" 2>&1; then
    tail -n 30 "$dir.log" >&2
    debian_root_release
    return 1
  fi
  rm -rf "$debian_root/tmp/build-deps"
  debian_root_release
  rm -f "$debian_root/usr/sbin/policy-rc.d"
  mv "$dir.new" "$dir"
  touch "$dir/.complete"
}

debian_root_processes() {
  local p
  [ -n "$debian_root" ] || return 0
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$debian_root" ] && echo "${p#/proc/} $(tr '\0' ' ' <"$p/cmdline" 2>/dev/null)"
  done
  return 0
}

debian_root_release() {
  local pid _ i
  while read -r pid _; do kill -KILL "$pid" 2>/dev/null || true; done < <(debian_root_processes)
  for ((i = ${#debian_root_mounts[@]} - 1; i >= 0; i--)); do
    umount "${debian_root_mounts[i]}" 2>/dev/null || umount -l "${debian_root_mounts[i]}" 2>/dev/null || true
  done
  debian_root_mounts=()
}

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
