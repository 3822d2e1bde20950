#!/usr/bin/env bash
# Installs what is missing, builds the modules and starts Debian's Apache 2.4 with them on a
# demo site on 127.0.0.1. "tools/demo.sh stop" stops it again. MOVARI_DEMO_PORT picks the
# port (8480).
#
# Run by an ordinary user, the server runs as that user and the site lives in build/demo.
# Run by root, the server's workers run as www-data, who cannot enter a clone under /root:
# the site then lives in /run/mod_auth_movari2-demo, which only root can write to and
# everyone can read. The server binary is called by its full path (Debian keeps it in
# /usr/sbin, which an ordinary user's PATH lacks).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
port="${MOVARI_DEMO_PORT:-8480}"
if [ "$(id -u)" -eq 0 ]; then
  site=/run/mod_auth_movari2-demo
  worker=www-data
else
  site="$root/build/demo"
  worker=""
fi
conf="$site/httpd.conf"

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

if [ "${1:-}" = stop ]; then
  if stop_demo; then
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

tools/install-deps.sh
apache2="$(apache2_binary)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
stop_demo || true

# --- the site ---
# Everything the server reads at request time lives in $site; the workers need to read it.
rm -rf "$site/htdocs" "$site/conf" "$site/accounts"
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
    f.write(f"export LD_PRELOAD={shlex.quote(':'.join(w.preload))}\n")
PY
# The user file (htpasswd, bcrypt), the groups and the public users.
rm -f "$site/conf/users"
printf '%s' alice-demo | htpasswd -c -i -B "$site/conf/users" alice 2>/dev/null
printf '%s' admin-demo | htpasswd -i -B "$site/conf/users" lumoradmin 2>/dev/null
cat > "$site/conf/groups" <<'TXT'
staff: alice carol
editors: alice
TXT
cat > "$site/conf/public" <<'TXT'
guest
TXT
# The secret shared with the sign-on server, for the location and for the token tool.
printf '%s' demo-secret-change-me > "$site/conf/sso.secret"
chmod 644 "$site/conf/users" "$site/conf/groups" "$site/conf/public" "$site/conf/sso.secret"

cat > "$site/htdocs/index.html" <<HTML
<!doctype html>
<title>mod_auth_movari2 demo</title>
<h1>mod_auth_movari2 demo</h1>
<ul>
  <li><a href="/whoami/?log">/whoami/</a> - open to everyone: who the server thinks you are</li>
  <li><a href="/protected/?log">/protected/</a> - Basic sign-in (require valid-user): the user
    file, then the Linux accounts (PAM/NSS); shows how you were let in</li>
  <li><a href="/staff/?log">/staff/</a> - require group staff (alice, carol)</li>
  <li><a href="/protected/?log\$guest">/protected/?log\$guest</a> - the request-line suffix names the public user guest</li>
  <li><a href="/sso/?log">/sso/</a> - sign-on token (MLSO), see below</li>
  <li><a href="/post-only/">/post-only/</a> - open to GET, sign-in needed for POST</li>
</ul>
<h2>Accounts</h2>
<ul>
  <li>alice / alice-demo - the user file (groups staff, editors)</li>
  <li>lumoradmin / admin-demo - the administrator account, user file only</li>
  <li>carol / carol-demo - a local Linux account, also by its full name "Carol Danvers" (group staff)</li>
  <li>dave / dave-demo - a domain account: corp.example\\dave, or dave alone (retried in the computer's domain)</li>
  <li>guest, any password - public: no password checked; the lmuser cookie lets guest back in</li>
</ul>
<p>On the pages, <code>log=</code> lines are the module's messages for your connection:
"succeeded ..." for a Linux logon, "Password Mismatch" for a user-file password that did
not match; none for public users, the login cache and user-file logins.</p>
<h2>Sign-on token</h2>
<pre>
build/programs/mlso_token/movari-mlso-token -H -f $site/conf/sso.secret alice |
  curl -sS -H @- http://127.0.0.1:$port/sso/
</pre>
HTML

# The demo's locations; the server frame below includes this file.
cat > "$site/conf/site.conf" <<CONF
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
  MovariAuthSharedSecret demo-secret-change-me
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
chmod 644 "$site/htdocs/index.html" "$site/conf/site.conf"
# --- end of the site ---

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
# (a daemonising server moves to /) and it outlives this script.
# shellcheck source=/dev/null  # accounts/env.sh is written above, into the site
(cd "$site" && . accounts/env.sh && exec setsid "$apache2" -f "$conf" -D FOREGROUND </dev/null >>"$site/logs/server.out" 2>&1) &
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
  site:       $site
  error log:  $site/logs/error.log
  access log: $site/logs/access.log
Demo accounts (Basic sign-in at http://127.0.0.1:$port/protected/):
  alice / alice-demo          user file; groups staff, editors (http://127.0.0.1:$port/staff/)
  lumoradmin / admin-demo     the administrator account, user file only
  carol / carol-demo          local Linux account (through the PAM and NSS wrappers);
                              also "Carol Danvers" (full name); group staff
  dave / dave-demo            domain account corp.example\\dave, or "dave" alone
  guest / any password        public: no password checked; the lmuser cookie remembers it
Sign-on token (MLSO) for alice:
  $root/build/programs/mlso_token/movari-mlso-token -H -f $site/conf/sso.secret alice |
    curl -sS -H @- http://127.0.0.1:$port/sso/
Stop it with: tools/demo.sh stop
TEXT
