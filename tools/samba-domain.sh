#!/usr/bin/env bash
# A Samba Active Directory domain for the tests: a domain controller (realm CORP.EXAMPLE,
# NetBIOS domain CORP, a few test users) and a member server, WEB01, joined to it. As root:
#
#   tools/samba-domain.sh run -- COMMAND ARGS...
#
# provisions the domain and joins the member (or reuses the pair cached under
# $MOVARI_DOMAIN_CACHE, default /var/cache/mod_auth_movari2-tests, keyed by a hash of this
# script and Samba's version), starts a copy of both, each in network, mount and PID
# namespaces of its own, joined by a veth pair on addresses of the test's own, and runs
# COMMAND in a private mount namespace where the member's winbind socket folder is mounted
# at the compiled-in /run/samba/winbindd: the test servers then log domain users on as a
# member server does, through the member's winbindd, its secure channel and NETLOGON to the
# DC. COMMAND gets MOVARI_DOMAIN (a JSON file: the domain, its users and passwords, the
# socket folder, and the DC's namespaces, for a test that freezes the DC); both are stopped
# when COMMAND ends. Nothing leaves the machine: the two namespaces reach only each other,
# the DC runs no DNS service and forwards nothing, the member finds the DC through a hosts
# file of its own, and the machine's own /etc is not touched; /run/samba/winbindd is made,
# empty, as the mount point.
#
#   tools/samba-domain.sh provision   only provisions and joins (or finds) the cached pair
#   tools/samba-domain.sh check       says why the domain cannot run here, and fails; or
#                                     says nothing
set -euo pipefail
# samba and ip live in sbin, which a PATH made for an ordinary user lacks.
export PATH="$PATH:/usr/sbin:/sbin"

script="$(realpath "$0")"
cache_root="${MOVARI_DOMAIN_CACHE:-/var/cache/mod_auth_movari2-tests}"

realm=CORP.EXAMPLE
domain=CORP
dns_domain=corp.example
member_name=WEB01
# TEST-NET-1 (RFC 5737), never routed; each address lives only in its own namespace.
dc_address=192.0.2.1
member_address=192.0.2.2
# Fixed test passwords for a domain that only ever listens inside its own namespaces.
admin_pass='Admin-Pw-2026!'
alice_pass='Alice-Pw-2026!'
bob_pass='Bob-Pw-2026!'
carol_pass='Carol-Pw-2026!'
dave_pass='Dave-Pw-2026!'
erin_pass='Erin-Pw-2026!'
gina_pass='Gina-Pw-2026!'
jose_pass='Jose-Pw-2026!'
# gina's wrong passwords lock her out after this many (her own password settings object,
# so that the other users' wrong passwords lock nobody out).
lockout_threshold=3

die() {
  echo "samba-domain: $*" >&2
  exit 1
}

# The cache key: what the pair is made of (this script) and who makes it (Samba).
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

# --- namespaces -------------------------------------------------------------------------
# hold_namespaces VAR: a process (its pid in VAR) that holds new network, mount and PID
# namespaces, whose mounts are its own. Every process started into them (in_namespaces)
# ends with the PID namespace, when release_namespaces kills its first process.
hold_namespaces() {
  local holder
  unshare --net --mount --pid --fork --propagation private sleep infinity >/dev/null 2>&1 &
  holder=$!
  # Ready once it has forked the namespace's first process.
  for _ in $(seq 1 100); do
    if [ -n "$(cat "/proc/$holder/task/$holder/children" 2>/dev/null)" ]; then
      printf -v "$1" '%s' "$holder"
      return 0
    fi
    kill -0 "$holder" 2>/dev/null || break
    sleep 0.05
  done
  kill -KILL "$holder" 2>/dev/null || true
  die "could not make namespaces (unshare --net --mount --pid)"
}

# in_namespaces HOLDER COMMAND ARGS...: runs COMMAND in the namespaces of HOLDER.
in_namespaces() {
  local holder="$1"
  shift
  nsenter --target "$holder" --net --mount --pid="/proc/$holder/ns/pid_for_children" -- "$@"
}

# start_in_namespaces HOLDER OUTPUT COMMAND ARGS...: starts COMMAND there in the background,
# its output into OUTPUT; the nsenter that waits for it is kept in daemons.
daemons=()
start_in_namespaces() {
  local holder="$1" output="$2"
  shift 2
  nsenter --target "$holder" --net --mount --pid="/proc/$holder/ns/pid_for_children" -- "$@" \
    >"$output" 2>&1 &
  daemons+=("$!")
}

# release_namespaces HOLDER...: ends every process in their namespaces.
release_namespaces() {
  local holder first pid
  for holder in "$@"; do
    first="$(cat "/proc/$holder/task/$holder/children" 2>/dev/null || true)"
    if [ -n "$first" ]; then kill -KILL "$first" 2>/dev/null || true; fi
  done
  # nsenter stops itself when the command it waits for is stopped (a test that froze the
  # DC), and must go on to collect it.
  for pid in "${daemons[@]}"; do
    kill -CONT "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  for holder in "$@"; do
    wait "$holder" 2>/dev/null || true
  done
}

# --- the domain controller and the member -----------------------------------------------
provision_dc() {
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
  # No DNS service, and no updates of the DC's own DNS names either.
  sed -i '/^[[:space:]]*dns forwarder[[:space:]]*=/d' "$conf"
  set_global "$conf" "server services" "-dns -dnsupdate"
  # Loopback and the link to the member (in the DC's own network namespace).
  set_global "$conf" "interfaces" "lo veth-dc"
  set_global "$conf" "log file" "$dir/log/%m.log"
  set_global "$conf" "pid directory" "$dir/run"
  set_global "$conf" "winbindd socket directory" "$dir/winbindd"
  set_global "$conf" "ncalrpc dir" "$dir/ncalrpc"
  set_global "$conf" "log level" "1"
  mkdir -p "$dir/log" "$dir/run" "$dir/winbindd" "$dir/ncalrpc"
  chmod 0755 "$dir/winbindd"
  # The DC's own service names (ldap/dc1...), which the member's Kerberos asks for; the
  # DNS update service, left out above, would add them at its first start.
  samba_spnupdate -s "$conf" >/dev/null
  # The users: alice has a full name and a group, carol is disabled, dave must change
  # his password before he may log on, erin's has expired, gina is locked out after a few
  # wrong passwords, and josé's name is not ASCII.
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
  samba-tool user create gina "$gina_pass" --given-name=Gina --surname=Lockout "${ldb[@]}"
  samba-tool domain passwordsettings pso create lockout-gina 1 \
    --account-lockout-threshold="$lockout_threshold" --account-lockout-duration=30 \
    --reset-account-lockout-after=30 "${ldb[@]}"
  samba-tool domain passwordsettings pso apply lockout-gina gina "${ldb[@]}"
  samba-tool user create "josé" "$jose_pass" --given-name="José" --surname="Müller" "${ldb[@]}"
  samba-tool group add web-editors "${ldb[@]}"
  samba-tool group addmembers web-editors alice "${ldb[@]}"
}

# The member's configuration: winbindd alone (no smbd), its files under dir.
configure_member() {
  local dir="$1"
  mkdir -p "$dir/etc" "$dir/private" "$dir/state" "$dir/cache" "$dir/lock" "$dir/run" "$dir/log" \
    "$dir/winbindd" "$dir/ncalrpc"
  chmod 0755 "$dir/winbindd"
  cat >"$dir/etc/smb.conf" <<EOF
[global]
	security = ads
	server role = member server
	realm = $realm
	workgroup = $domain
	netbios name = $member_name
	password server = dc1.$dns_domain
	interfaces = veth-member
	bind interfaces only = yes
	private dir = $dir/private
	state directory = $dir/state
	cache directory = $dir/cache
	lock directory = $dir/lock
	pid directory = $dir/run
	ncalrpc dir = $dir/ncalrpc
	winbindd socket directory = $dir/winbindd
	log file = $dir/log/%m.log
	log level = 1
	idmap config * : backend = tdb
	idmap config * : range = 3000-7999
	idmap config $domain : backend = rid
	idmap config $domain : range = 10000-999999
	template shell = /bin/false
	template homedir = /home/%D/%U
	# The domain's users in the enumeration, so that the full-name search meets them.
	winbind enum users = yes
	# The cached join stays good: the member never changes its machine password.
	machine password timeout = 0
	# A request held by a DC that stopped answering is cut off after this many seconds
	# (winbindd checks every 5), and a DC found down is tried again after this many: both
	# short, so that the test of a frozen DC does not wait a minute.
	winbind request timeout = 2
	winbind reconnect delay = 2
EOF
  # The DC by name, for Kerberos and SMB; the resolver's own file left empty, so that
  # nothing asks a name server.
  printf '127.0.0.1 localhost\n%s dc1.%s dc1\n%s %s.%s %s\n' "$dc_address" "$dns_domain" \
    "$member_address" "${member_name,,}" "$dns_domain" "${member_name,,}" >"$dir/etc/hosts"
  : >"$dir/etc/resolv.conf"
}

# wait_for_winbind WHAT PID HOLDER: waits until the winbindd in HOLDER's namespaces answers
# for the domain's users, while the process PID (what starts it) lives.
wait_for_winbind() {
  local what="$1" pid="$2" holder="$3"
  for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || die "$what stopped before it answered"
    if in_namespaces "$holder" wbinfo -i "$domain\\alice" >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.1
  done
  die "$what did not answer within 30 s"
}

# start_pair ROOT [winbindd]: starts the DC of ROOT/dc in namespaces of its own and makes
# those of the member (ROOT/member), joined to the DC's by a veth pair; sets dc_ns and
# member_ns. With "winbindd", the member's winbindd too, once the DC answers.
start_pair() {
  local root="$1" with_winbindd="${2:-}"
  hold_namespaces dc_ns
  hold_namespaces member_ns
  ip link add veth-dc netns "$dc_ns" type veth peer name veth-member netns "$member_ns"
  in_namespaces "$dc_ns" sh -c "ip link set lo up && ip addr add $dc_address/24 dev veth-dc &&
                                ip link set veth-dc up"
  in_namespaces "$member_ns" sh -c "ip link set lo up && ip addr add $member_address/24 dev veth-member &&
                                    ip link set veth-member up"
  # Each side's winbindd at the compiled-in folder, where its own clients look (the DC's
  # smbd asks its winbindd about every session); the member finds the DC by name in its
  # hosts file.
  in_namespaces "$dc_ns" mount --bind "$root/dc/winbindd" /run/samba/winbindd
  in_namespaces "$member_ns" mount --bind "$root/member/winbindd" /run/samba/winbindd
  in_namespaces "$member_ns" mount --bind "$root/member/etc/hosts" /etc/hosts
  in_namespaces "$member_ns" mount --bind "$root/member/etc/resolv.conf" /etc/resolv.conf
  start_in_namespaces "$dc_ns" "$root/samba.out" samba -s "$root/dc/etc/smb.conf" -i -M single
  wait_for_winbind "the domain controller (its output: $root/samba.out)" "${daemons[-1]}" "$dc_ns"
  if [ "$with_winbindd" = winbindd ]; then
    start_in_namespaces "$member_ns" "$root/winbindd.out" \
      winbindd -F --no-process-group -s "$root/member/etc/smb.conf"
    wait_for_winbind "the member's winbindd (its output: $root/winbindd.out)" "${daemons[-1]}" "$member_ns"
  fi
}

# Provisions the DC into ROOT/dc and joins the member of ROOT/member to it; run in a
# subshell of its own, whose end stops both.
provision_into() {
  local root="$1"
  mkdir -p "$root"
  provision_dc "$root/dc"
  configure_member "$root/member"
  dc_ns="" member_ns=""
  trap 'release_namespaces $dc_ns $member_ns' EXIT
  start_pair "$root"
  in_namespaces "$member_ns" net ads join -s "$root/member/etc/smb.conf" -S "dc1.$dns_domain" \
    -U "Administrator%$admin_pass" --no-dns-updates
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
  echo "samba-domain: provisioning $realm and joining $member_name into $dir" >&2
  # In the background, so that a step that fails stops it (no errexit in a condition).
  (provision_into "$tmp/domain") >&2 &
  if ! wait $!; then
    rm -rf "$tmp"
    die "provisioning failed"
  fi
  # The paths in the cached files name a placeholder; each run puts its own copy's in.
  sed -i "s|$tmp/domain|@DOMAIN_DIR@|g" "$tmp/domain/dc/etc/smb.conf" "$tmp/domain/member/etc/smb.conf"
  rm -f "$tmp/domain/samba.out" "$tmp/domain/winbindd.out" "$tmp/domain/dc.empty.conf" "$tmp/domain/dc.log"
  rm -rf "$tmp/domain/dc/log/"* "$tmp/domain/member/log/"*
  touch "$tmp/domain/ready"
  rm -rf "$dir"
  mv "$tmp/domain" "$dir"
  rm -rf "$tmp"
  # Domains of other versions of this script go once a day old: another tree on this
  # machine may still use one (runs copy theirs under a shared lock, see run).
  find "$cache_root" -mindepth 1 -maxdepth 1 -name 'domain-*' ! -path "$dir" -mmin +1440 \
    -exec rm -rf {} +
  exec 9>&-
  echo "$dir"
}

run() {
  [ "${1:-}" = "--" ] && shift
  [ $# -gt 0 ] || die "run: no command given after --"
  local cached work status=0
  cached="$(provision)"
  work="$(mktemp -d /tmp/movari-domain.XXXXXX)"
  chmod 0755 "$work"
  exec 9>>"$cache_root/provision.lock"
  flock -s 9
  cp -a "$cached" "$work/domain"
  exec 9>&-
  sed -i "s|@DOMAIN_DIR@|$work/domain|g" "$work/domain/dc/etc/smb.conf" "$work/domain/member/etc/smb.conf"
  # The socket folder's mount point; /run/samba itself is Samba's own runtime folder.
  mkdir -p /run/samba/winbindd
  dc_ns="" member_ns=""
  # shellcheck disable=SC2064  # the work folder is fixed now; the holders are read at exit
  trap 'release_namespaces $dc_ns $member_ns; rm -rf '"'$work'" EXIT
  start_pair "$work/domain" winbindd
  cat >"$work/domain.json" <<EOF
{"realm": "$realm", "domain": "$domain", "sockets": "$work/domain/member/winbindd",
 "log": "$work/domain/member/log", "dc_namespaces": $dc_ns,
 "users": {"alice": "$alice_pass", "bob": "$bob_pass", "carol": "$carol_pass",
           "dave": "$dave_pass", "erin": "$erin_pass", "gina": "$gina_pass", "josé": "$jose_pass"},
 "disabled": "carol", "must_change": "dave", "expired": "erin",
 "locked": "gina", "lockout_threshold": $lockout_threshold, "non_ascii": "josé",
 "group": "web-editors", "group_member": "alice",
 "full_names": {"alice": "Alice Liddell", "bob": "Bob Builder", "josé": "José Müller"}}
EOF
  chmod 0644 "$work/domain.json"
  echo "samba-domain: $realm ($domain) and its member $member_name are up; running $*" >&2
  # shellcheck disable=SC2016  # the inner shell expands its own arguments
  MOVARI_DOMAIN="$work/domain.json" unshare -m sh -c \
    'mount --make-rprivate / && mount --bind "$0" /run/samba/winbindd && exec "$@"' \
    "$work/domain/member/winbindd" "$@" || status=$?
  return "$status"
}

# Why the domain cannot run on this system; nothing when it can.
why_not() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "needs root: the domain controller and the member run in namespaces of their own"
  elif ! command -v samba >/dev/null || ! command -v winbindd >/dev/null ||
       ! command -v wbinfo >/dev/null || ! command -v net >/dev/null; then
    echo "samba, winbindd, wbinfo or net is missing (samba-ad-dc, winbind: tools/install-deps.sh)"
  elif ! command -v ip >/dev/null || ! command -v nsenter >/dev/null; then
    echo "ip (iproute2) or nsenter (util-linux) is missing: the namespaces need them"
  elif ! unshare -n ip link set lo up 2>/dev/null; then
    echo "this system refuses network namespaces (unshare -n)"
  elif ! unshare -n ip link add veth-a type veth peer name veth-b 2>/dev/null; then
    echo "this system refuses veth pairs in a network namespace (ip link add type veth)"
  elif ! unshare -m --propagation private true 2>/dev/null; then
    echo "this system refuses private mount namespaces (unshare -m), as a chroot does"
  elif ! unshare --pid --fork true 2>/dev/null; then
    echo "this system refuses PID namespaces (unshare --pid)"
  fi
}

if [ "${1:-}" = check ]; then
  reason="$(why_not)"
  [ -z "$reason" ] || { echo "$reason"; exit 1; }
  exit 0
fi
[ "$(id -u)" -eq 0 ] || die "needs root (it starts a domain controller and a member in their own namespaces)"
case "${1:-}" in
  provision) provision ;;
  run) shift; run "$@" ;;
  *) die "usage: $0 provision | check | run -- COMMAND ARGS..." ;;
esac
