#!/usr/bin/env bash
# Installs what is missing, builds the modules and starts Apache with them on a demo site on
# 127.0.0.1. "tools/demo.sh stop" stops it again. MOVARI_DEMO_PORT picks the port (8480).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
demo="$root/build/demo"
port="${MOVARI_DEMO_PORT:-8480}"

stop_demo() {
  if [ -f "$demo/httpd.pid" ] && kill -0 "$(cat "$demo/httpd.pid")" 2>/dev/null; then
    apache2 -f "$demo/httpd.conf" -k stop
    for _ in $(seq 50); do [ -f "$demo/httpd.pid" ] || break; sleep 0.1; done
  fi
}

if [ "${1:-}" = stop ]; then
  stop_demo
  echo "demo stopped"
  exit 0
fi

tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
stop_demo

mkdir -p "$demo/htdocs" "$demo/run" "$demo/logs"
chmod 755 "$demo" "$demo/htdocs"
cat > "$demo/htdocs/index.html" <<HTML
<!doctype html>
<title>mod_auth_movari2 demo</title>
<h1>mod_auth_movari2 demo</h1>
<ul>
  <li><a href="/whoami/">/whoami/</a> - open to everyone: shows what the server knows of you</li>
  <li><a href="/protected/">/protected/</a> - Basic sign-in (require valid-user)</li>
  <li><a href="/sso/">/sso/</a> - sign-on token (MLSO) or Basic</li>
  <li><a href="/post-only/">/post-only/</a> - open to GET, sign-in needed for POST</li>
</ul>
HTML

user_lines=""
if [ "$(id -u)" -eq 0 ]; then
  user_lines="User www-data
Group www-data"
fi

cat > "$demo/httpd.conf" <<CONF
ServerRoot "$demo"
Listen 127.0.0.1:$port
ServerName 127.0.0.1
PidFile "$demo/httpd.pid"
DefaultRuntimeDir "$demo/run"
ErrorLog "$demo/logs/error.log"
LogLevel warn
LoadModule mpm_event_module /usr/lib/apache2/modules/mod_mpm_event.so
LoadModule authn_core_module /usr/lib/apache2/modules/mod_authn_core.so
LoadModule mime_module /usr/lib/apache2/modules/mod_mime.so
LoadModule dir_module /usr/lib/apache2/modules/mod_dir.so
LoadModule require22_module "$root/build/modules/mod_require22.so"
LoadModule auth_movari_module "$root/build/modules/mod_auth_movari2.so"
LoadModule movari_probe_module "$root/build/modules/mod_movari_probe.so"
$user_lines
TypesConfig /etc/mime.types
DocumentRoot "$demo/htdocs"
DirectoryIndex index.html
LogFormat "%h %u \"%r\" %>s" demo
CustomLog "$demo/logs/access.log" demo

<Location /whoami>
  SetHandler movari-probe
</Location>
<Location /protected>
  SetHandler movari-probe
  AuthType Basic
  AuthName "Dalmet demo"
  Require valid-user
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
  <Limit POST>
    Require valid-user
  </Limit>
</Location>
CONF

setsid apache2 -f "$demo/httpd.conf" -k start </dev/null
for _ in $(seq 50); do [ -f "$demo/httpd.pid" ] && break; sleep 0.1; done

cat <<TEXT
Demo running: http://127.0.0.1:$port/
  error log:  $demo/logs/error.log
  access log: $demo/logs/access.log
Demo accounts: none can sign in yet - credentials are read and challenged, and every
  sign-in attempt is refused (see "failed login for ..." in the error log).
Stop it with: tools/demo.sh stop
TEXT
