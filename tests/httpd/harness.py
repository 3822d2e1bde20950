"""Runs a real Apache httpd with the modules under test on a free 127.0.0.1 port.

The server under test is the one whose `apxs` the environment names: MOVARI_APXS if set,
else the APXS that the module build in MOVARI_BUILD_DIR (default build/) was configured
with, else Debian's. Debian's is Apache 2.4 (event MPM, mod_authn_core, the host module
mod_require22); an Apache 2.2 installation (tools/build-httpd22.sh) runs with its prefork
MPM and its core's own require lines. `IS_HTTPD22` tells the tests which one runs. Apache
2.2 or 2.4 for Windows (tools/build-windows-httpd.sh, its apxs named the same way) runs under
wine with the winnt MPM and the Windows DLLs of the build; `IS_WINDOWS` says so.

Each server gets a directory of its own (configuration, logs, files) that the server's
worker user can read, its ServerRoot, runs with that directory as its current directory
(unless told otherwise), is started in a
session of its own so that stopping it can never signal the test runner, and is stopped
when the test ends.
"""
import grp
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
from collections import namedtuple
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("MOVARI_BUILD_DIR", REPO / "build")).resolve()
MODULES = BUILD / "modules"

sys.path.insert(0, str(REPO / "lib" / "nt_logon" / "testing"))
from accounts import Account, refusal_module_in, write_accounts  # noqa: E402  (the account library's test helper)


def cmake_cache(name):
    """The value the build under test was configured with for `name` (its CMake cache), if any."""
    try:
        for line in (BUILD / "CMakeCache.txt").read_text().splitlines():
            if line.startswith(name + ":"):
                return line.partition("=")[2]
    except OSError:
        pass
    return None


APXS = os.environ.get("MOVARI_APXS") or cmake_cache("APXS") or shutil.which("apxs") or "/usr/bin/apxs"

# Apache for Windows (tools/build-windows-httpd.sh): httpd.exe beside the apxs, run under
# wine in a wine prefix of the build's own. Its apxs cannot answer queries (it would run the
# server), so the installation's layout names the server and its modules.
WINDOWS_PREFIX = Path(APXS).resolve().parent.parent
IS_WINDOWS = (WINDOWS_PREFIX / "bin" / "httpd.exe").is_file()
WINE = os.environ.get("MOVARI_WINE", "/usr/lib/wine/wine64")
# Wine's LogonUserW checks no password, and the token it hands out names no account
# (GetTokenInformation refuses it): the module, which establishes the account a logon names,
# refuses every Windows logon under wine, after asking for it.
WINE_REFUSES_EVERY_LOGON = IS_WINDOWS
WINE_LOGON_REASON = ("wine's LogonUserW checks no password and its token names no account: "
                     "under wine every Windows logon is refused, so a logon that Windows accepts, "
                     "or refuses for its password, can be tried only on Windows itself")
WINE_ACCOUNTS_REASON = ("wine's account database holds no user and no domain (NetUserGetInfo "
                        "knows no one): names resolved through accounts (full names, spellings, "
                        "domains, refused lookups) can be tried only on Windows itself")
WINE_ENV = {
    "WINEPREFIX": str(BUILD / "wineprefix"),
    "WINEDEBUG": "-all",
    # No Mono or Gecko: the server needs neither, and asking for them only slows a start.
    "WINEDLLOVERRIDES": "mscoree=;mshtml=",
    # Wine maps file names through the locale: non-ASCII ones need a UTF-8 one.
    "LC_ALL": "C.UTF-8",
    "LANG": "C.UTF-8",
}


def _apxs_query(name):
    try:
        out = subprocess.run([APXS, "-q", name], capture_output=True, text=True, timeout=30)
    except OSError as e:
        raise RuntimeError(f"cannot run {APXS} (MOVARI_APXS names the server's apxs): {e}") from e
    if out.returncode != 0 or not out.stdout.strip():
        raise RuntimeError(f"{APXS} -q {name} failed: {out.stderr.strip()}")
    return out.stdout.strip()


# The server binary and the folder of its shared modules, as the installation names them
# (Debian: /usr/sbin/apache2 and /usr/lib/apache2/modules; a 2.2 build: bin/httpd, modules).
if IS_WINDOWS:
    APACHE = str(WINDOWS_PREFIX / "bin" / "httpd.exe")
    SYSTEM_MODULES = WINDOWS_PREFIX / "modules"
    SERVER_COMMAND = [WINE, APACHE]
else:
    APACHE = str(Path(_apxs_query("SBINDIR")) / _apxs_query("TARGET"))
    SYSTEM_MODULES = Path(_apxs_query("LIBEXECDIR"))
    SERVER_COMMAND = [APACHE]


def _server_output(*args):
    env = dict(os.environ, **WINE_ENV) if IS_WINDOWS else None
    # A first start under wine creates its prefix: allow for it.
    return subprocess.run([*SERVER_COMMAND, *args], capture_output=True, text=True, timeout=120,
                          start_new_session=True, env=env).stdout


_version = re.search(r"Apache/(\d+)\.(\d+)\.(\d+)", _server_output("-v"))
if _version is None:
    raise RuntimeError(f"{APACHE} -v names no Apache version")
HTTPD_VERSION = tuple(int(n) for n in _version.groups())
IS_HTTPD22 = HTTPD_VERSION[:2] == (2, 2)
SERVER_NAME = "Apache %d.%d.%d" % HTTPD_VERSION + (" for Windows under wine" if IS_WINDOWS else "")
# Modules linked into the server binary ("mod_log_config.c", ...): never loaded again.
COMPILED_IN = frozenset(l.strip() for l in _server_output("-l").splitlines()[1:] if l.strip())


def program_command(path):
    """The command that runs a program of the build: a Windows one (.exe) under wine, with
    the server's DLLs (APR) on its search path."""
    if not IS_WINDOWS:
        return [str(path)]
    return [WINE, str(path) + ".exe"]


def program_env():
    """The environment for program_command."""
    if not IS_WINDOWS:
        return None
    return dict(os.environ, **WINE_ENV, WINEPATH="Z:" + str(WINDOWS_PREFIX / "bin").replace("/", "\\"))


def _server_env():
    """Modules built with AddressSanitizer need its runtime loaded first into the otherwise
    uninstrumented server; the error log then carries any report, which the tests check."""
    env = dict(os.environ)
    if IS_WINDOWS:
        return dict(env, **WINE_ENV)
    module = MODULES / "mod_auth_movari2.so"
    try:
        linked = subprocess.run(["ldd", str(module)], capture_output=True, text=True).stdout
    except OSError:
        linked = ""
    for line in linked.splitlines():
        if "libasan.so" in line and "=>" in line:
            env["LD_PRELOAD"] = line.split("=>")[1].split()[0]
            # The server keeps its pools until exit by design; leaks are the unit tests' job.
            env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=0"
            env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1"
    return env


SERVER_ENV = _server_env()

# Passwords, shared secrets and token digests that the tests send: when a server stops, no
# log of it may hold any of them. Short texts are left out, since they occur by chance.
SECRETS = set()


def register_secret(text):
    if isinstance(text, bytes):
        text = text.decode("latin-1")
    if len(text) >= 6:
        SECRETS.add(text)
    return text

ACCESS_FIELDS = ("user", "status", "request", "cookie", "auth_type")
# The last line a server writes at start-up, before it serves (notice level).
_STARTED_LINE = "resuming normal operations" if IS_HTTPD22 else "AH00094: Command line:"
if IS_WINDOWS:
    # The winnt MPM's child logs its own start-up after the parent's lines.
    _STARTED_LINE = "Starting thread to listen on port" if IS_HTTPD22 else "AH00354: Child: Starting"

# One error-log line. 2.4: "[time] [module:level] [pid N:tid N] [client ip:port] message";
# 2.2: "[time] [level] [client ip] message", which names no module. Debug lines name the
# source file and line before the client on both ("debug_log.cpp(19): ").
ErrorEntry = namedtuple("ErrorEntry", "module level client message")
_ERROR_LINE = re.compile(r"\[[^\]]*\] \[(?:(?P<module>[^:\]]*):)?(?P<level>[a-z]+\d*)\]"
                         r"(?: \[pid [^\]]*\])?(?: [^ \[]+\(\d+\):)?(?: \[client (?P<client>[^\]]*)\])?"
                         r" ?(?P<message>.*)")


def parse_error_log(text):
    """The error-log lines of `text` as ErrorEntry (module is None on 2.2)."""
    out = []
    for line in text.splitlines():
        m = _ERROR_LINE.match(line)
        out.append(ErrorEntry(*m.group("module", "level", "client", "message")) if m
                   else ErrorEntry(None, None, None, line))
    return out


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Response:
    def __init__(self, status, reason, headers, body):
        self.status = status
        self.reason = reason
        self.headers = headers  # [(name, value)] in the order sent
        self.body = body

    def header_values(self, name):
        return [v for k, v in self.headers if k.lower() == name.lower()]

    def probe(self):
        """The probe handler's "key=value" lines as a dict (notes under "note:KEY")."""
        out = {}
        for line in self.body.decode("utf-8", "replace").splitlines():
            key, _, value = line.partition("=")
            # Apache for Windows gives host paths wine's drive Z: (see Httpd.error_log).
            out[key] = value[2:] if IS_WINDOWS and value.startswith("Z:/") else value
        return out


def _parse_response(data):
    if not data:
        raise ConnectionError("the server closed the connection without an answer")
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("iso-8859-1").split("\r\n")
    _, status, reason = (lines[0].split(" ", 2) + [""])[:3]
    headers = []
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers.append((name.strip(), value.strip()))
    if any(k.lower() == "transfer-encoding" and "chunked" in v.lower() for k, v in headers):
        body = _dechunk(body)
    return Response(int(status), reason, headers, body)


def _dechunk(body):
    out = b""
    while body:
        size_line, _, body = body.partition(b"\r\n")
        size = int(size_line.split(b";")[0], 16)
        if size == 0:
            break
        out, body = out + body[:size], body[size + 2:]
    return out


def module_file(name):
    """The shared-object file of the server's module `name` ("proxy_http"), or None when the
    server links it in; raises when this server has no such module."""
    if f"mod_{name}.c" in COMPILED_IN:
        return None
    path = SYSTEM_MODULES / f"mod_{name}.so"
    if not path.exists():
        raise ValueError(f"{SERVER_NAME} has no module mod_{name} (no {path})")
    return path


def has_module(name):
    """Whether this server can load or already links in its module `name`."""
    return f"mod_{name}.c" in COMPILED_IN or (SYSTEM_MODULES / f"mod_{name}.so").exists()


class Httpd:
    """One server instance. `body` is appended to a minimal server configuration; "{root}"
    in it stands for the server's own directory. `extra_modules` are the server's own
    modules by short name ("proxy_http"); `load_host` loads mod_require22 (2.4 only: 2.2's
    core keeps require lines itself); `env` adds environment variables for the server
    process; `preload` names libraries to LD_PRELOAD into it, after the sanitizer runtime
    when that is preloaded; `host_first` loads mod_require22 before `extra_modules` (after
    them by default). Every path is answered by the probe handler unless
    `probe_everywhere` is false (then the server's own handlers serve its files). `cwd`
    is the server process's working directory (default: the server's directory, which is
    also its ServerRoot).
    `load_module` loads mod_auth_movari2 and the tests' probe: with it and `load_host` off,
    the server of the stock modules alone, to compare answers with.

    The module's Windows logon runs over PAM and NSS on Linux: every server sees the test
    `accounts` (Account records; none by default) through Debian's PAM and NSS wrappers,
    never the machine's own, with `hostname` giving the computer's domain and `refused`
    names that the account database refuses for lack of rights. `winbind` puts the domain
    of the system's winbind behind them, as on a domain member, and `pam_check` a further
    PAM module (with its arguments) first in the service's stack (accounts.py)."""

    def __init__(self, body="", load_host=True, extra_modules=(), files=None, env=None, preload=(),
                 accounts=(), hostname=None, refused=(), probe_everywhere=True, host_first=False,
                 cwd=None, winbind=False, pam_check=None, load_module=True):
        self.root = Path(tempfile.mkdtemp(prefix="movari-httpd-"))
        os.chmod(self.root, 0o755)
        (self.root / "htdocs").mkdir()
        (self.root / "run").mkdir()
        self.body = body
        self.probe_everywhere = probe_everywhere
        self.cwd = Path(cwd) if cwd is not None else self.root
        self.load_host = load_host and not IS_HTTPD22
        self.load_module = load_module
        self.extra_modules = list(extra_modules)
        self.host_first = host_first
        self.env = dict(env or {})
        self.preload = [str(p) for p in preload]
        if "LD_PRELOAD" in self.env:
            raise ValueError("pass libraries to preload with preload=[...], not env LD_PRELOAD")
        self.accounts = list(accounts)
        wrappers = write_accounts(self.root / "accounts", self.accounts, hostname=hostname, refused=refused,
                                  refusal_module=refusal_module_in(BUILD) if refused else None,
                                  winbind=winbind, pam_check=pam_check)
        self.env = {**wrappers.env, **self.env}
        # Linux libraries are never preloaded into wine: the Windows server has no PAM.
        self.preload = [] if IS_WINDOWS else wrappers.preload + self.preload
        self.port = None
        self.proc = None
        for name, text in (files or {}).items():
            self.write_file(name, text)

    # --- files and configuration -------------------------------------------------
    def path(self, name):
        return self.root / name

    def write_file(self, name, text, mode=0o644):
        p = self.root / name
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_bytes(text.encode() if isinstance(text, str) else text)
        os.chmod(p, mode)
        return p

    def _load_lines(self):
        # 2.4 needs its MPM and mod_authn_core (AuthType, AuthName) as modules; 2.2 links
        # prefork in and keeps AuthType and AuthName in its core. Apache for Windows links
        # its one MPM, winnt, in.
        if IS_HTTPD22:
            base = ["log_config", "mime"]
        else:
            base = ([] if IS_WINDOWS else ["mpm_event"]) + ["authn_core", "mime", "log_config"]
        load = [(f"{n}_module", module_file(n)) for n in base]
        extra = [(f"{n}_module", module_file(n)) for n in self.extra_modules]
        host = [("require22_module", MODULES / "mod_require22.so")] if self.load_host else []
        load += host + extra if self.host_first else extra + host
        if self.load_module:
            load += [("auth_movari_module", MODULES / "mod_auth_movari2.so"),
                     ("movari_probe_module", MODULES / "mod_movari_probe.so")]
        return [f'LoadModule {n} "{p}"' for n, p in load if p is not None]

    def _mpm_lines(self):
        if IS_WINDOWS:
            # The winnt MPM: one child process of threads, which lives as long as the server.
            return ["ThreadsPerChild 16", "MaxRequestsPerChild 0" if IS_HTTPD22 else "MaxConnectionsPerChild 0"]
        if IS_HTTPD22:
            # One prefork child that lives as long as the server: process-wide state (the
            # debug switch, caches) then behaves as in 2.4's one process. It serves one
            # connection at a time.
            return [f'LockFile "{self.root}/run/accept.lock"',
                    "StartServers 1", "MinSpareServers 1", "MaxSpareServers 1", "ServerLimit 1",
                    "MaxClients 1", "MaxRequestsPerChild 0"]
        return [f'DefaultRuntimeDir "{self.root}/run"',
                "StartServers 1", "ServerLimit 1", "ThreadLimit 16", "ThreadsPerChild 16",
                "MaxRequestWorkers 16", "MinSpareThreads 1", "MaxSpareThreads 16"]

    def worker_dir(self, name):
        """A folder of the server's directory that its workers may write to (the module's
        event log, Admin/at_log.wri, is relative to the server's root, this directory)."""
        p = self.root / name
        p.mkdir(parents=True, exist_ok=True)
        user = worker_user()
        if user is not None:
            entry = pwd.getpwnam(user)
            os.chown(p, entry.pw_uid, entry.pw_gid)
        return p

    def config_text(self):
        lines = [f'ServerRoot "{self.root}"',
                 f"Listen 127.0.0.1:{self.port}",
                 "ServerName 127.0.0.1",
                 f'PidFile "{self.root}/httpd.pid"',
                 f'ErrorLog "{self.root}/error.log"',
                 "LogLevel warn"]
        lines += self._load_lines()
        user = worker_user()
        if user is not None:
            lines += [f"User {user}", f"Group {_primary_group(user)}"]
        lines += self._mpm_lines()
        lines += ["TypesConfig /etc/mime.types",
                  f'DocumentRoot "{self.root}/htdocs"',
                  'LogFormat "%u\\t%>s\\t%r\\t%{cookie}n\\t%{auth_type}n" movari',
                  f'CustomLog "{self.root}/access.log" movari']
        if self.probe_everywhere:
            lines += ["<Location />", "  SetHandler movari-probe", "</Location>"]
        lines += [self.body.replace("{root}", str(self.root))]
        return "\n".join(lines) + "\n"

    def write_config(self):
        if self.port is None:
            self.port = free_port()
        conf = self.root / "httpd.conf"
        conf.write_text(self.config_text())
        return conf

    def server_env(self):
        """The server process's environment: SERVER_ENV, `env`, and `preload` after the
        sanitizer runtime in LD_PRELOAD."""
        env = dict(SERVER_ENV, **self.env)
        preload = [p for p in [SERVER_ENV.get("LD_PRELOAD", "")] + self.preload if p]
        if preload:
            env["LD_PRELOAD"] = ":".join(preload)
        return env

    def _spawn(self, args, **kw):
        return subprocess.Popen([*SERVER_COMMAND, *args], cwd=self.cwd, env=self.server_env(),
                                start_new_session=True, **kw)

    # --- life cycle ----------------------------------------------------------------
    def run_server(self, *args, timeout=30):
        """The server binary on this configuration with `args` ("-t", "-L", "-M"), in the
        server's environment and directory: (exit code, stdout and stderr). A run that wine
        lost is tried again, as a start is."""
        conf = self.write_config()
        for _ in range(5):
            logged_before = len(self.error_log())
            p = self._spawn(["-f", str(conf), *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)
            try:
                out, err = p.communicate(timeout=timeout)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                raise
            if p.returncode == 0 or not self._lost_by_wine(out + err, self.error_log()[logged_before:]):
                break
        return p.returncode, self._host_paths(out + err)

    def check_config(self):
        """`-t` on this configuration: (exit code, output)."""
        return self.run_server("-t")

    def start(self):
        for _ in range(5):
            self.port = None
            conf = self.write_config()
            logged_before = len(self.error_log())
            self.proc = self._spawn(["-f", str(conf), "-D", "FOREGROUND"],
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if self._wait_ready():
                return self
            out = self._reap()
            if "Address already in use" in out or self._lost_by_wine(out, self.error_log()[logged_before:]):
                continue
            raise RuntimeError(f"{SERVER_NAME} did not start:\n{out}\n{self.error_log()}")
        raise RuntimeError(f"{SERVER_NAME} did not start in five tries:\n{self.error_log()}")

    @staticmethod
    def _lost_by_wine(out, logged):
        """Whether wine lost a starting server's process, as it now and then does: the server
        ended saying nothing at all, or its child died before it was ready (the parent then
        logs "create child process failed"). A fault of the server's own says what it is,
        and one that ends every try still fails the start."""
        if not IS_WINDOWS:
            return False
        return (out.strip() == "" and logged.strip() == "") or "create child process failed" in logged

    def _wait_ready(self):
        """Until the server accepts connections and has written its start-up lines, so that
        a test's mark comes after them: the port is open before the last of them is written."""
        deadline = time.monotonic() + (60 if IS_WINDOWS else 10)  # wine starts slowly
        listening = False
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                return False
            if not listening:
                try:
                    with socket.create_connection(("127.0.0.1", self.port), timeout=0.2):
                        listening = True
                except OSError:
                    time.sleep(0.02)
                    continue
            if _STARTED_LINE in self.error_log():
                return True
            time.sleep(0.01)
        return listening  # a raised LogLevel may hide the start-up lines

    def graceful_restart(self, timeout=20):
        """A graceful restart (SIGUSR1 to the parent; on Windows, where no signal reaches
        it, the winnt MPM's restart event, set by the tests' winnt_restart program): the
        server reads its configuration and loads its modules anew. Returns once it serves
        again (on Windows: once its new child process has started)."""
        marker = _STARTED_LINE if IS_WINDOWS else "resuming normal operations"
        started = self.error_log().count(marker)
        if IS_WINDOWS:
            parent = (self.root / "httpd.pid").read_text().strip()
            subprocess.run([*program_command(BUILD / "tests" / "httpd" / "winnt_restart" / "winnt_restart"),
                            parent], env=program_env(), check=True, timeout=60)
        else:
            os.kill(self.proc.pid, signal.SIGUSR1)
        deadline = time.monotonic() + timeout
        while self.error_log().count(marker) == started:
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise RuntimeError(f"{SERVER_NAME} did not come back from a graceful restart:\n"
                                   f"{self.error_log()}")
            time.sleep(0.02)
        return self

    def _reap(self):
        if self.proc is None:
            return ""
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
        try:
            out, _ = self.proc.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            out, _ = self.proc.communicate()
        self.proc = None
        return (out or b"").decode("utf-8", "replace")

    def stop(self):
        out = self._reap()
        logs = out + self.error_log()
        report = _sanitizer_report(logs)
        if report:
            raise AssertionError(f"sanitizer report from {SERVER_NAME}:\n{report}")
        logs += "\n".join(self._access_lines())
        leaked = sorted(secret for secret in SECRETS if secret in logs)
        if leaked:
            raise AssertionError(f"secrets in the logs of {SERVER_NAME}: {leaked}")

    def cleanup(self):
        try:
            self.stop()
        finally:
            shutil.rmtree(self.root, ignore_errors=True)

    # --- requests ------------------------------------------------------------------
    def send_raw(self, data, timeout=10, source=None):
        """`data` on a fresh connection, from the loopback address `source` when given."""
        address = (source, 0) if source else None
        with socket.create_connection(("127.0.0.1", self.port), timeout=timeout, source_address=address) as s:
            s.sendall(data)
            chunks = []
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                chunks.append(chunk)
        return _parse_response(b"".join(chunks))

    def request(self, target="/", method="GET", headers=(), body=b"", request_line=None, source=None):
        """One request on a fresh connection; `headers` is a list of (name, value); `source`
        the loopback address the client sends from (127.0.0.1 unless given)."""
        line = request_line if request_line is not None else f"{method} {target} HTTP/1.1"
        head = [line, f"Host: 127.0.0.1:{self.port}", "Connection: close"]
        head += [f"{k}: {v}" for k, v in headers]
        if body:
            head.append(f"Content-Length: {len(body)}")
        raw = ("\r\n".join(head) + "\r\n\r\n").encode("latin-1") + body
        return self.send_raw(raw, source=source)

    # --- logs ----------------------------------------------------------------------
    def _host_paths(self, text):
        if IS_WINDOWS:
            # Apache for Windows shows a path of the configuration with its drive (wine's Z:
            # for the host's root); the tests name the paths as they wrote them.
            text = text.replace(f"Z:{self.root}", str(self.root))
        return text

    def error_log(self):
        p = self.root / "error.log"
        return self._host_paths(p.read_text(errors="replace") if p.exists() else "")

    def mark(self):
        """A position in both logs; the *_since readers return what came after it."""
        return (len(self.error_log()), len(self._access_lines()))

    def error_log_since(self, mark):
        return self.error_log()[mark[0]:]

    def error_entries_since(self, mark):
        """The error-log lines after the mark as ErrorEntry (see parse_error_log)."""
        return parse_error_log(self.error_log_since(mark))

    def _access_lines(self):
        p = self.root / "access.log"
        return p.read_text(errors="replace").splitlines() if p.exists() else []

    def access_log_since(self, mark, count=1, timeout=5):
        """The access-log entries after the mark; waits for `count` of them, since the
        server writes its entry only after the answer has gone out."""
        deadline = time.monotonic() + timeout
        while True:
            lines = self._access_lines()[mark[1]:]
            if len(lines) >= count or time.monotonic() > deadline:
                return [dict(zip(ACCESS_FIELDS, l.split("\t"))) for l in lines]
            time.sleep(0.02)


def _sanitizer_report(text):
    for marker in ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer"):
        at = text.find(marker)
        if at >= 0:
            return text[max(0, at - 200):at + 4000]
    return ""


def worker_user():
    """The account the server's workers run as when it is started by root (None otherwise:
    then they run as the caller)."""
    if os.geteuid() != 0 or IS_WINDOWS:
        return None  # on Windows every thread runs as the server's own account
    return "www-data" if _user_exists("www-data") else "nobody"


def _user_exists(name):
    try:
        pwd.getpwnam(name)
        return True
    except KeyError:
        return False


def _primary_group(user):
    return grp.getgrgid(pwd.getpwnam(user).pw_gid).gr_name


def server_fixture(body, **options):
    """A module-scoped pytest fixture: one server for all tests of a file."""
    import pytest

    @pytest.fixture(scope="module")
    def server():
        s = Httpd(body, **options).start()
        yield s
        s.cleanup()

    return server
