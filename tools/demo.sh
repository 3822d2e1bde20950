#!/usr/bin/env bash
# Installs what is missing, builds the modules and starts Debian's Apache 2.4 with them on a
# demo site on 127.0.0.1. "tools/demo.sh stop" stops it and removes the site again.
# MOVARI_DEMO_PORT picks the port (8480), MOVARI_DEMO_SITE the site's folder (below).
#
# Run by an ordinary user, the server runs as that user and the site lives in build/demo.
# Run by root, the server's workers run as www-data, who cannot enter a clone under /root:
# the site then lives in /run/mod_auth_movari2-demo, which only root can write to and
# everyone can read, but for the shared secret. The server binary and runuser are called by
# their full paths (Debian keeps them in /usr/sbin and /sbin, which an ordinary user's PATH
# lacks, and root's may too when started through env -i or sudo).
#
# MOVARI_DEMO_SITE names another folder for the site (the browser test runs its own demo
# there); the demo only ever removes a folder that it made itself.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
port="${MOVARI_DEMO_PORT:-8480}"
if [ "$(id -u)" -eq 0 ]; then
  default_site=/run/mod_auth_movari2-demo
  worker=www-data
else
  default_site="$root/build/demo"
  worker=""
fi
site="$(realpath -m -- "${MOVARI_DEMO_SITE:-$default_site}")"
conf="$site/httpd.conf"
# Written first into every site the demo makes: the sign that stop may remove the folder.
marker="$site/.mod_auth_movari2-demo"
# The PAM service the account library logs on under; pam_wrapper copies the service folder
# into a temporary folder of its own in every process that uses PAM.
pam_service=mod_auth_movari2

apache2_binary() {
  local p
  for p in /usr/sbin/apache2 "$(command -v apache2 || true)"; do
    if [ -n "$p" ] && [ -x "$p" ]; then echo "$p"; return; fi
  done
  echo "demo: apache2 not found (tools/install-deps.sh installs it)" >&2
  return 1
}

# The pid of the demo's running server, if any: the pid file's process, only while it is a
# server started on this demo's configuration (a stale pid may belong to anything by now).
running_pid() {
  local pid
  pid="$(cat "$site/httpd.pid" 2>/dev/null)" || return 1
  [[ "$pid" =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "-f $conf " || return 1
  echo "$pid"
}

stop_demo() {
  local pid
  if ! pid="$(running_pid)"; then
    return 1
  fi
  kill -TERM "$pid"
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  echo "demo: the server (pid $pid) did not stop within 10 seconds" >&2
  exit 1
}

# A folder the demo made: it holds the marker, or it is the default site, which earlier
# versions of the demo made without one.
demo_made() {
  [ -f "$marker" ] || [ "$site" = "$default_site" ]
}

# Removes the site and the copies of its PAM service that pam_wrapper left in /tmp (the
# server's processes end without removing theirs); only once the server has stopped.
remove_site() {
  local copy
  for copy in /tmp/pam.*/"$pam_service"; do
    if grep -qsF "passdb=$site/accounts/passdb" "$copy"; then
      rm -rf -- "$(dirname "$copy")"
    fi
  done
  rm -rf -- "$site"
}

if [ "${1:-}" = stop ]; then
  stopped=""
  if stop_demo; then stopped=1; fi
  if [ -d "$site" ] && demo_made; then
    remove_site
    echo "demo: removed $site"
  fi
  if [ -n "$stopped" ]; then
    echo "demo stopped"
  else
    echo "demo: no demo server was running (looked for $site/httpd.pid)"
  fi
  exit 0
fi
if [ $# -ne 0 ]; then
  echo "usage: $0 [stop]" >&2
  exit 2
fi
if [ -e "$site" ] && ! demo_made; then
  echo "demo: $site exists and was not made by the demo; choose another MOVARI_DEMO_SITE" >&2
  exit 1
fi

tools/install-deps.sh
apache2="$(apache2_binary)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
stop_demo || true

# --- the site ---
# Made anew each time. Everything the server reads at request time lives in $site; the
# workers need to read it. The secret is for the server's parent and the token tool only.
umask 022
remove_site
mkdir -p "$site"
: >"$marker"
mkdir -p "$site/htdocs" "$site/conf" "$site/logs" "$site/run" "$site/Admin"
chmod 755 "$site" "$site/htdocs" "$site/conf"
# The module's event log (Admin/at_log.wri, relative to the server's directory) is written
# by the workers.
if [ -n "$worker" ]; then chown "$worker:" "$site/Admin"; fi

# The demo's accounts. The Windows logon runs over PAM and NSS on Linux; the demo server
# sees these test accounts through Debian's PAM and NSS wrappers instead of the machine's.
# Its host name puts it in the domain corp.example, where dave lives.
/usr/bin/python3 - "$site/accounts" "$root/lib/nt_logon/testing" <<'PY'
import shlex, sys
sys.path.insert(0, sys.argv[2])
from accounts import Account, write_accounts
w = write_accounts(sys.argv[1], [
    Account("carol", "carol-demo", "Carol Danvers"),
    Account("dave", "dave-demo", "Dave Bowman", domain="corp.example"),
], hostname="demo.corp.example")
with open(f"{sys.argv[1]}/env.sh", "w") as f:
    for k, v in w.env.items():
        f.write(f"export {k}={shlex.quote(v)}\n")
    # Preloaded into the server alone (see its start below), not into the tools that start it.
    f.write(f"demo_preload={shlex.quote(':'.join(w.preload))}\n")
PY
# Files of passwords: readable by the workers' group alone when the workers run as another
# user, else by this user alone.
for_the_workers_only() {
  if [ -n "$worker" ]; then
    chgrp "$worker" "$1"
    chmod 640 "$1"
  else
    chmod 600 "$1"
  fi
}
# The Linux accounts' passwords: read by the PAM module in the workers.
for_the_workers_only "$site/accounts/passdb"
# The user file (htpasswd, bcrypt), the groups and the public users.
printf '%s' alice-demo | htpasswd -c -i -B "$site/conf/users" alice 2>/dev/null
printf '%s' admin-demo | htpasswd -i -B "$site/conf/users" lumoradmin 2>/dev/null
cat > "$site/conf/groups" <<'TXT'
staff: alice carol
editors: alice
TXT
cat > "$site/conf/public" <<'TXT'
guest
TXT
chmod 644 "$site/conf/groups" "$site/conf/public"
# The password hashes (the user file).
for_the_workers_only "$site/conf/users"
# The secret shared with the sign-on server, for the location and for the token tool: the
# server's parent reads the configuration before it hands the workers to www-data.
secret=demo-secret-change-me
(umask 077 && printf '%s' "$secret" >"$site/conf/sso.secret")

# The demo's pages and accounts, for the index and for the terminal alike: a link (or a
# login) and what it shows, separated by "|". Plain text: no "<", ">" or "&".
pages() {
  cat <<TXT
/|this index: the pages and the accounts
/whoami/?log|open to everyone: who the server thinks you are (no sign-in asked)
/protected/?log|Basic sign-in (require valid-user): the user file, then the Linux accounts (PAM and NSS); a public user needs no password
/protected/\$guest|the request-line suffix "\$guest" names the public user guest: in without any password, and the answer sets the lmuser cookie (the suffix ends the path, so no ?log here)
/staff/?log|require group staff: alice and carol get in, every other user is refused (401); no public users here
/sso/?log|sign-on token (MLSO, see below); without one, the challenges for MLSO and Basic
/post-only/|open to GET; a POST needs a sign-in (the user file, then the Linux accounts)
TXT
}
accounts() {
  cat <<'TXT'
alice / alice-demo|the user file: its bcrypt hash is checked again on every request, which logs nothing (user-file logins are not cached). A wrong password logs "Password Mismatch", then the Linux logon is tried and logs "failed login for alice". Groups staff and editors.
lumoradmin / admin-demo|the administrator account, in the user file like alice; never public.
carol / carol-demo|a Linux account (through the PAM and NSS wrappers), group staff. The logon logs "succeeded carol", and the server process that made it remembers it for 60 seconds: that process lets the same password in again without a logon or a message. The server runs several processes, and a request that another one answers (a new connection may reach any of them) logs on again: "succeeded carol" once more.
Carol Danvers / carol-demo|carol's full name: found by a search of this computer's accounts and let in as carol ("succeeded carol").
dave / dave-demo|a domain account: not on this computer, so the logon is retried in the computer's domain and dave is let in as corp.example\dave ("succeeded corp.example\dave"); corp.example\dave goes there at once. Not in staff.
guest / any password|public at /protected/: no password is checked and nothing is logged; the answer sets the cookie lmuser=guest, with which the browser is let back in without credentials.
TXT
}
html_list() {  # html_list LINK?: the lines of stdin as list items, linked when LINK is set
  local first rest
  while IFS='|' read -r first rest; do
    if [ -n "${1:-}" ]; then
      printf '  <li><a href="%s">%s</a> - %s</li>\n' "$first" "$first" "$rest"
    else
      printf '  <li><b>%s</b> - %s</li>\n' "$first" "$rest"
    fi
  done
}
text_list() {  # text_list PREFIX: the lines of stdin for the terminal, each text wrapped below
  local first rest
  while IFS='|' read -r first rest; do
    echo "  $1$first"
    fold -s -w 84 <<<"$rest" | sed 's/ *$//; s/^/      /'
  done
}
token_command="$root/build/programs/mlso_token/movari-mlso-token -H -f $site/conf/sso.secret alice |
    curl -sS -H @- \"http://127.0.0.1:$port/sso/?log\""

{
  cat <<'HTML'
<!doctype html>
<title>mod_auth_movari2 demo</title>
<h1>mod_auth_movari2 demo</h1>
<ul>
HTML
  pages | tail -n +2 | html_list link
  cat <<'HTML'
</ul>
<p>On the pages with <code>?log</code>, <code>log=</code> lines are the module's messages
in the error log for your connection: the browser's connection, with every request it has
carried so far.</p>
<h2>Accounts, and how each login is served</h2>
<ul>
HTML
  accounts | html_list
  cat <<HTML
</ul>
<h2>Sign-on token</h2>
<p>A token for alice, checked against the shared secret within 5 seconds of the server's
clock; nothing is logged when it matches:</p>
<pre>
$token_command
</pre>
HTML
} >"$site/htdocs/index.html"

# The demo's locations; the server frame below includes this file. It holds the secret.
(umask 077 && cat > "$site/conf/site.conf") <<CONF
<Location /whoami>
  SetHandler movari-probe
</Location>
<Location /protected>
  SetHandler movari-probe
  AuthType Basic
  AuthName "Dalmet demo"
  MovariAuthUserFile conf/users
  MovariAuthGroupFile conf/groups
  MovariAuthPublicFile conf/public
  Require valid-user
</Location>
<Location /staff>
  SetHandler movari-probe
  AuthType Basic
  AuthName "Dalmet demo"
  MovariAuthUserFile conf/users
  MovariAuthGroupFile conf/groups
  Require group staff
</Location>
<Location /sso>
  SetHandler movari-probe
  AuthType MLSO
  AuthName "Dalmet demo"
  MovariAuthSharedSecret $secret
  Require valid-user
</Location>
<Location /post-only>
  SetHandler movari-probe
  AuthType Basic
  AuthName "Dalmet demo"
  MovariAuthUserFile conf/users
  <Limit POST>
    Require valid-user
  </Limit>
</Location>
CONF
chmod 644 "$site/htdocs/index.html"
# --- end of the site ---

# A site of MOVARI_DEMO_SITE may lie below a folder that the workers cannot enter.
if [ -n "$worker" ] && ! /sbin/runuser -u "$worker" -- test -r "$site/conf/groups"; then
  echo "demo: $worker cannot read $site/conf/groups: choose a MOVARI_DEMO_SITE below folders everyone may enter" >&2
  exit 1
fi

user_lines=""
if [ -n "$worker" ]; then
  user_lines="User $worker
Group $worker"
fi
modules=/usr/lib/apache2/modules
cat > "$conf" <<CONF
ServerRoot "$site"
Listen 127.0.0.1:$port
ServerName 127.0.0.1
PidFile "$site/httpd.pid"
DefaultRuntimeDir "$site/run"
ErrorLog "$site/logs/error.log"
LogLevel warn
LoadModule mpm_event_module $modules/mod_mpm_event.so
LoadModule authn_core_module $modules/mod_authn_core.so
LoadModule mime_module $modules/mod_mime.so
LoadModule dir_module $modules/mod_dir.so
LoadModule require22_module "$root/build/modules/mod_require22.so"
LoadModule auth_movari_module "$root/build/modules/mod_auth_movari2.so"
LoadModule movari_probe_module "$root/build/modules/mod_movari_probe.so"
$user_lines
TypesConfig /etc/mime.types
DocumentRoot "$site/htdocs"
DirectoryIndex index.html
LogFormat "%h %u \"%r\" %>s" demo
CustomLog "$site/logs/access.log" demo
Include "$site/conf/site.conf"
CONF

# In the foreground of a session of its own, so that its current directory stays $site
# (a daemonising server moves to /) and it outlives this script. The wrappers are preloaded
# into the server only: setsid and env would each leave a copy of the PAM service in /tmp.
# shellcheck source=/dev/null  # accounts/env.sh is written above, into the site
# shellcheck disable=SC2154  # demo_preload comes from accounts/env.sh
(cd "$site" && . accounts/env.sh &&
  exec setsid env LD_PRELOAD="$demo_preload" "$apache2" -f "$conf" -D FOREGROUND \
    </dev/null >>"$site/logs/server.out" 2>&1) &
for _ in $(seq 100); do
  if running_pid >/dev/null && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    break
  fi
  if ! kill -0 $! 2>/dev/null; then break; fi
  sleep 0.1
done
if ! running_pid >/dev/null; then
  echo "demo: the server did not start:" >&2
  tail -n 20 "$site/logs/server.out" "$site/logs/error.log" >&2 2>/dev/null || true
  exit 1
fi

cat <<TEXT
Demo running: http://127.0.0.1:$port/
  site:          $site
  error log:     $site/logs/error.log
  access log:    $site/logs/access.log
  shared secret: $site/conf/sso.secret (readable by $(id -un) only)
Pages (on those with ?log, "log=" lines are the module's messages for your connection):
TEXT
pages | text_list "http://127.0.0.1:$port"
echo "Accounts, and how each login is served (Basic sign-in at http://127.0.0.1:$port/protected/):"
accounts | text_list ""
cat <<TEXT
Sign-on token (MLSO) for alice, checked against the shared secret within 5 seconds of the
server's clock; nothing is logged when it matches:
  $token_command
Stop it, and remove $site, with: tools/demo.sh stop
TEXT
