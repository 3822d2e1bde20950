#!/usr/bin/env bash
# A Samba Active Directory domain controller for the tests: realm CORP.EXAMPLE, NetBIOS
# domain CORP, with a few test users. As root:
#
#   tools/samba-domain.sh run -- COMMAND ARGS...
#
# provisions the domain (or reuses the copy cached under $MOVARI_DOMAIN_CACHE, default
# /var/cache/mod_auth_movari2-tests, keyed by a hash of this script and Samba's version),
# starts a copy of it in a network namespace of its own, and runs COMMAND in a private mount
# namespace where the DC's winbind socket folder is mounted at the compiled-in
# /run/samba/winbindd, as a domain member's winbindd would serve it. COMMAND gets
# MOVARI_DOMAIN (a JSON file: the domain, its users and passwords, the socket folder); the
# DC is stopped when COMMAND ends. Nothing leaves the machine (no DNS service, no
# forwarder, loopback only) and the machine's own /etc is not touched; /run/samba/winbindd
# is made, empty, as the mount point.
#
#   tools/samba-domain.sh provision   only provisions (or finds) the cached domain
#   tools/samba-domain.sh check       says why the domain cannot run here, and fails; or
#                                     says nothing
set -euo pipefail
# samba and ip live in sbin, which a PATH made for an ordinary user lacks.
export PATH="$PATH:/usr/sbin:/sbin"

script="$(realpath "$0")"
cache_root="${MOVARI_DOMAIN_CACHE:-/var/cache/mod_auth_movari2-tests}"

realm=CORP.EXAMPLE
domain=CORP
# Fixed test passwords for a domain that only ever listens inside its own namespace.
admin_pass='Admin-Pw-2026!'
alice_pass='Alice-Pw-2026!'
bob_pass='Bob-Pw-2026!'
carol_pass='Carol-Pw-2026!'
dave_pass='Dave-Pw-2026!'
erin_pass='Erin-Pw-2026!'

die() {
  echo "samba-domain: $*" >&2
  exit 1
}

# The cache key: what the provision is made of (this script) and who makes it (Samba).
cache_dir() {
  local key
  key="$( (cat "$script"; samba -V) | sha256sum | cut -c1-16)"
  echo "$cache_root/domain-$key"
}

# One smb.conf setting set (or replaced) in the [global] section.
set_global() {
  local conf="$1" name="$2" value="$3"
  sed -i "/^[[:space:]]*${name}[[:space:]]*=/d" "$conf"
  sed -i "/^\[global\]/a\\	${name} = ${value}" "$conf"
}

provision_into() {
  local dir="$1" conf ldb
  # Provisioned from an empty configuration, not the machine's /etc/samba/smb.conf.
  : >"$dir.empty.conf"
  samba-tool domain provision -s "$dir.empty.conf" --targetdir="$dir" --realm="$realm" --domain="$domain" \
    --server-role=dc --dns-backend=SAMBA_INTERNAL --adminpass="$admin_pass" --host-name=dc1 \
    --use-rfc2307 --option="winbind enum users = yes" --option="winbind enum groups = yes" \
    --option="interfaces = lo" --option="bind interfaces only = yes" >"$dir.log" 2>&1 ||
    { cat "$dir.log" >&2; return 1; }
  conf="$dir/etc/smb.conf"
  ldb=(-H "ldb://$dir/private/sam.ldb" -s "$conf")
  # The provision copies the machine's resolver in as a forwarder: nothing may leave here.
  sed -i '/^[[:space:]]*dns forwarder[[:space:]]*=/d' "$conf"
  set_global "$conf" "server services" "-dns"
  set_global "$conf" "log file" "$dir/log/%m.log"
  set_global "$conf" "pid directory" "$dir/run"
  set_global "$conf" "winbindd socket directory" "$dir/winbindd"
  set_global "$conf" "ncalrpc dir" "$dir/ncalrpc"
  set_global "$conf" "log level" "1"
  mkdir -p "$dir/log" "$dir/run" "$dir/winbindd" "$dir/ncalrpc"
  chmod 0755 "$dir/winbindd"
  # The users: alice has a full name and a group, carol is disabled, dave must change
  # his password before he may log on, erin's has expired.
  samba-tool user create alice "$alice_pass" --given-name=Alice --surname=Liddell "${ldb[@]}"
  samba-tool user create bob "$bob_pass" --given-name=Bob --surname=Builder "${ldb[@]}"
  samba-tool user create carol "$carol_pass" --given-name=Carol --surname=Disabled "${ldb[@]}"
  samba-tool user disable carol "${ldb[@]}"
  samba-tool user create dave "$dave_pass" --given-name=Dave --surname=Newpass \
    --must-change-at-next-login "${ldb[@]}"
  # erin's password expired long ago: her last change is put back to 2020 in the domain's
  # partition itself, since the directory takes only 0 or -1 for it.
  samba-tool user create erin "$erin_pass" --given-name=Erin --surname=Expired "${ldb[@]}"
  /usr/bin/python3 - "$dir/private/sam.ldb.d/DC=${realm//./,DC=}.ldb" <<'PYTHON'
import sys
import ldb
db = ldb.Ldb(sys.argv[1], options=["modules:"])
user = db.search(expression="(sAMAccountName=erin)", attrs=["pwdLastSet"])[0]
change = ldb.Message(user.dn)
change["pwdLastSet"] = ldb.MessageElement("132223104000000000", ldb.FLAG_MOD_REPLACE, "pwdLastSet")
db.modify(change)
PYTHON
  samba-tool group add web-editors "${ldb[@]}"
  samba-tool group addmembers web-editors alice "${ldb[@]}"
}

provision() {
  local dir tmp
  dir="$(cache_dir)"
  if [ -f "$dir/ready" ]; then
    echo "$dir"
    return
  fi
  mkdir -p "$cache_root"
  # Two runs at once provision once: the second waits, then finds the first one's.
  exec 9>"$cache_root/provision.lock"
  flock 9
  if [ -f "$dir/ready" ]; then
    exec 9>&-
    echo "$dir"
    return
  fi
  tmp="$(mktemp -d "$cache_root/provision.XXXXXX")"
  echo "samba-domain: provisioning $realm into $dir" >&2
  if ! provision_into "$tmp/domain" >&2; then
    rm -rf "$tmp"
    die "provisioning failed"
  fi
  # The paths in the cached smb.conf name a placeholder; each run puts its own copy's in.
  sed -i "s|$tmp/domain|@DOMAIN_DIR@|g" "$tmp/domain/etc/smb.conf"
  touch "$tmp/domain/ready"
  rm -rf "$dir"
  mv "$tmp/domain" "$dir"
  rm -rf "$tmp"
  # Domains of earlier versions of this script are of no more use.
  find "$cache_root" -mindepth 1 -maxdepth 1 -name 'domain-*' ! -path "$dir" -exec rm -rf {} +
  exec 9>&-
  echo "$dir"
}

# Waits until the DC's winbindd answers for the domain's users.
wait_for_winbind() {
  local sockets="$1" pid="$2"
  for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || return 1
    if [ -S "$sockets/pipe" ] &&
       unshare -m sh -c "mount --bind '$sockets' /run/samba/winbindd &&
                         wbinfo -i '$domain\\alice' >/dev/null 2>&1"; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}

run() {
  [ "${1:-}" = "--" ] && shift
  [ $# -gt 0 ] || die "run: no command given after --"
  local cached work pid status=0
  cached="$(provision)"
  work="$(mktemp -d /tmp/movari-domain.XXXXXX)"
  chmod 0755 "$work"
  cp -a "$cached" "$work/domain"
  sed -i "s|@DOMAIN_DIR@|$work/domain|g" "$work/domain/etc/smb.conf"
  # The socket folder's mount point; /run/samba itself is Samba's own runtime folder.
  mkdir -p /run/samba/winbindd
  cat >"$work/domain.json" <<EOF
{"realm": "$realm", "domain": "$domain", "sockets": "$work/domain/winbindd",
 "log": "$work/domain/log",
 "users": {"alice": "$alice_pass", "bob": "$bob_pass", "carol": "$carol_pass",
           "dave": "$dave_pass", "erin": "$erin_pass"},
 "disabled": "carol", "must_change": "dave", "expired": "erin",
 "group": "web-editors", "group_member": "alice",
 "full_names": {"alice": "Alice Liddell", "bob": "Bob Builder"}}
EOF
  chmod 0644 "$work/domain.json"
  # shellcheck disable=SC2016  # the inner shell expands its own arguments
  unshare -n sh -c 'ip link set lo up && exec samba -s "$1" -i -M single' \
    samba-dc "$work/domain/etc/smb.conf" >"$work/samba.out" 2>&1 &
  pid=$!
  # shellcheck disable=SC2064  # the values are fixed now
  trap "kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true; rm -rf '$work'" EXIT
  if ! wait_for_winbind "$work/domain/winbindd" "$pid"; then
    cat "$work/samba.out" >&2
    die "the domain controller did not answer within 30 s"
  fi
  echo "samba-domain: $realm ($domain) is up; running $*" >&2
  # shellcheck disable=SC2016  # the inner shell expands its own arguments
  MOVARI_DOMAIN="$work/domain.json" unshare -m sh -c \
    'mount --make-rprivate / && mount --bind "$0" /run/samba/winbindd && exec "$@"' \
    "$work/domain/winbindd" "$@" || status=$?
  return "$status"
}

# Why the domain controller cannot run on this system; nothing when it can.
why_not() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "needs root: the domain controller runs in namespaces of its own"
  elif ! command -v samba >/dev/null || ! command -v wbinfo >/dev/null; then
    echo "samba or wbinfo is missing (samba-ad-dc, winbind: tools/install-deps.sh)"
  elif ! command -v ip >/dev/null; then
    echo "ip (iproute2) is missing: the controller's network namespace needs its loopback up"
  elif ! unshare -n ip link set lo up 2>/dev/null; then
    echo "this system refuses network namespaces (unshare -n)"
  elif ! unshare -m --propagation private true 2>/dev/null; then
    echo "this system refuses private mount namespaces (unshare -m), as a chroot does"
  fi
}

if [ "${1:-}" = check ]; then
  reason="$(why_not)"
  [ -z "$reason" ] || { echo "$reason"; exit 1; }
  exit 0
fi
[ "$(id -u)" -eq 0 ] || die "needs root (it starts a domain controller in its own namespaces)"
case "${1:-}" in
  provision) provision ;;
  run) shift; run "$@" ;;
  *) die "usage: $0 provision | check | run -- COMMAND ARGS..." ;;
esac
