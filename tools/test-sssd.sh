#!/usr/bin/env bash
# Local accounts through a real sssd, end to end: in a private mount and UTS namespace, the
# files of tests/httpd/sssd_stage.py are mounted over /etc/passwd, /etc/shadow, /etc/group,
# /etc/nsswitch.conf, /etc/hosts, /etc/pam.d, /etc/sssd, /var/lib/sss, /var/log/sssd and /run
# (sssd's pid file), sssd starts there with a proxy domain for the local files and a
# stand-in for a joined domain, and tests/httpd/test_sssd_accounts.py runs in each server
# given, its workers as www-data, with the real libpam and NSS (the host name, which the
# tests change, is the namespace's too). The machine's own files and sssd state are never
# written.
#
#   tools/test-sssd.sh BUILD-DIR APXS [BUILD-DIR APXS]...   (as root)
#   tools/test-sssd.sh --check     prints why the stage cannot run here and fails, or nothing
#
# Without root, unshare or sssd it says SKIPPED and why, and exits 0. The folder it works in
# is build-sssd/ (MOVARI_SSSD_DIR), made afresh each run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
stage_dir="${MOVARI_SSSD_DIR:-$root/build-sssd}"

why_not() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "needs root (mount and UTS namespaces, sssd); run tools/test-sssd.sh as root"
  elif ! command -v unshare >/dev/null; then
    echo "unshare (util-linux) is missing"
  elif [ ! -x /usr/sbin/sssd ] || ! compgen -G '/usr/lib/*/security/pam_sss.so' >/dev/null; then
    echo "sssd or pam_sss is missing (sssd, libpam-sss, libnss-sss: tools/install-deps.sh)"
  elif ! unshare -m -u --propagation private true 2>/dev/null; then
    echo "this system refuses private mount and UTS namespaces (unshare -m -u)"
  fi
}

# --- inside the namespace ------------------------------------------------------------------
if [ "${1:-}" = "--inside" ]; then
  shift
  for f in passwd shadow group nsswitch.conf hosts; do
    mount --bind "$stage_dir/etc/$f" "/etc/$f"
  done
  mount --bind "$stage_dir/pam.d" /etc/pam.d
  mount --bind "$stage_dir/sssd" /etc/sssd
  mount --bind "$stage_dir/sss" /var/lib/sss
  mkdir -p /var/log/sssd
  mount --bind "$stage_dir/log" /var/log/sssd
  mount --bind "$stage_dir/run" /run
  hostname "$(/usr/bin/python3 -c 'import sssd_stage; print(sssd_stage.HOSTNAME)')"

  /usr/sbin/sssd -i --logger=stderr -d 2 >"$stage_dir/sssd.log" 2>&1 &
  sssd_pid=$!
  trap 'kill "$sssd_pid" 2>/dev/null || true; wait "$sssd_pid" 2>/dev/null || true' EXIT
  # Ready once the PAM socket is there and the NSS responder answers for a stage account.
  first="$(/usr/bin/python3 -c 'import sssd_stage; print(sssd_stage.ACCOUNTS[0].name)')"
  for _ in $(seq 100); do
    if [ -S /var/lib/sss/pipes/pam ] && getent -s sss passwd "$first" >/dev/null; then break; fi
    kill -0 "$sssd_pid" 2>/dev/null || { echo "sssd ended:" >&2; cat "$stage_dir/sssd.log" >&2; exit 1; }
    sleep 0.1
  done
  getent -s sss passwd "$first" >/dev/null ||
    { echo "sssd did not answer for $first within 10 s:" >&2; cat "$stage_dir/sssd.log" >&2; exit 1; }

  status=0
  while (($#)); do
    echo "-- $2 ($1)"
    MOVARI_BUILD_DIR="$(realpath -- "$1")" MOVARI_APXS="$2" MOVARI_SSSD_STAGE="$stage_dir" \
      /usr/bin/python3 -m pytest -q -rs -p no:cacheprovider "$root/tests/httpd/test_sssd_accounts.py" ||
      status=1
    shift 2
  done
  exit "$status"
fi

# --- outside ---------------------------------------------------------------------------------
if [ "${1:-}" = "--check" ]; then
  reason="$(why_not)"
  [ -z "$reason" ] || { echo "$reason"; exit 1; }
  exit 0
fi
if (($# == 0 || $# % 2)); then
  echo "usage: tools/test-sssd.sh BUILD-DIR APXS [BUILD-DIR APXS]..." >&2
  exit 2
fi
reason="$(why_not)"
if [ -n "$reason" ]; then
  echo "sssd stage: SKIPPED: $reason"
  exit 0
fi
builds=()
while (($#)); do
  [ -f "$1/modules/mod_auth_movari2.so" ] || { echo "$1 holds no built module (modules/mod_auth_movari2.so)" >&2; exit 1; }
  builds+=("$(realpath -- "$1")" "$2")
  shift 2
done

rm -rf --one-file-system "$stage_dir"
/usr/bin/python3 "$root/tests/httpd/sssd_stage.py" write "$stage_dir"
mkdir -m 0755 "$stage_dir/run"
cd "$root/tests/httpd"  # sssd_stage is importable from here
exec unshare -m -u --propagation private "$root/tools/test-sssd.sh" --inside "${builds[@]}"
