"""Runs Debian's real apache2 with the modules under test on a free 127.0.0.1 port.

Each server gets a directory of its own (configuration, logs, files) that the server's
worker user can read, is started in a session of its own so that stopping it can never
signal the test runner, and is stopped when the test ends.
"""
import os
import pwd
import shutil
import signal
import socket
import subprocess
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("MOVARI_BUILD_DIR", REPO / "build")).resolve()
MODULES = BUILD / "modules"
SYSTEM_MODULES = Path("/usr/lib/apache2/modules")
APACHE = shutil.which("apache2") or "/usr/sbin/apache2"

ACCESS_FIELDS = ("user", "status", "request", "cookie", "auth_type")


def _server_env():
    """Modules built with AddressSanitizer need its runtime loaded first into the otherwise
    uninstrumented server; the error log then carries any report, which the tests check."""
    env = dict(os.environ)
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
            out[key] = value
        return out


def _parse_response(data):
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


class Httpd:
    """One apache2 instance. `body` is appended to a minimal server configuration; "{root}"
    in it stands for the server's own directory."""

    def __init__(self, body="", load_host=True, extra_modules=(), files=None):
        self.root = Path(tempfile.mkdtemp(prefix="movari-httpd-"))
        os.chmod(self.root, 0o755)
        (self.root / "htdocs").mkdir()
        (self.root / "run").mkdir()
        self.body = body
        self.load_host = load_host
        self.extra_modules = list(extra_modules)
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

    def config_text(self):
        load = [("mpm_event_module", SYSTEM_MODULES / "mod_mpm_event.so"),
                ("authn_core_module", SYSTEM_MODULES / "mod_authn_core.so"),
                ("mime_module", SYSTEM_MODULES / "mod_mime.so")]
        for name in self.extra_modules:
            load.append((f"{name}_module", SYSTEM_MODULES / f"mod_{name}.so"))
        if self.load_host:
            load.append(("require22_module", MODULES / "mod_require22.so"))
        load += [("auth_movari_module", MODULES / "mod_auth_movari2.so"),
                 ("movari_probe_module", MODULES / "mod_movari_probe.so")]
        lines = [f'ServerRoot "{self.root}"',
                 f"Listen 127.0.0.1:{self.port}",
                 "ServerName 127.0.0.1",
                 f'PidFile "{self.root}/httpd.pid"',
                 f'DefaultRuntimeDir "{self.root}/run"',
                 f'ErrorLog "{self.root}/error.log"',
                 "LogLevel warn"]
        lines += [f'LoadModule {n} "{p}"' for n, p in load]
        if os.geteuid() == 0:
            user = "www-data" if _user_exists("www-data") else "nobody"
            lines += [f"User {user}", f"Group {_primary_group(user)}"]
        lines += ["StartServers 1", "ServerLimit 1", "ThreadLimit 16", "ThreadsPerChild 16",
                  "MaxRequestWorkers 16", "MinSpareThreads 1", "MaxSpareThreads 16",
                  "TypesConfig /etc/mime.types",
                  f'DocumentRoot "{self.root}/htdocs"',
                  'LogFormat "%u\\t%>s\\t%r\\t%{cookie}n\\t%{auth_type}n" movari',
                  f'CustomLog "{self.root}/access.log" movari',
                  "<Location />", "  SetHandler movari-probe", "</Location>",
                  self.body.replace("{root}", str(self.root))]
        return "\n".join(lines) + "\n"

    def write_config(self):
        if self.port is None:
            self.port = free_port()
        conf = self.root / "httpd.conf"
        conf.write_text(self.config_text())
        return conf

    # --- life cycle ----------------------------------------------------------------
    def check_config(self):
        """`apache2 -t` on this configuration: (exit code, output)."""
        conf = self.write_config()
        p = subprocess.run([APACHE, "-t", "-f", str(conf)], capture_output=True, text=True,
                           start_new_session=True, timeout=30, env=SERVER_ENV)
        return p.returncode, p.stdout + p.stderr

    def start(self):
        for _ in range(5):
            self.port = None
            conf = self.write_config()
            self.proc = subprocess.Popen([APACHE, "-f", str(conf), "-D", "FOREGROUND"],
                                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                         start_new_session=True, env=SERVER_ENV)
            if self._wait_ready():
                return self
            out = self._reap()
            if "Address already in use" not in out:
                raise RuntimeError(f"apache2 did not start:\n{out}\n{self.error_log()}")
        raise RuntimeError("apache2 found no free port")

    def _wait_ready(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                return False
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=0.2):
                    return True
            except OSError:
                time.sleep(0.02)
        return False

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
        report = _sanitizer_report(out + self.error_log())
        if report:
            raise AssertionError(f"sanitizer report from apache2:\n{report}")

    def cleanup(self):
        try:
            self.stop()
        finally:
            shutil.rmtree(self.root, ignore_errors=True)

    # --- requests ------------------------------------------------------------------
    def send_raw(self, data, timeout=10):
        with socket.create_connection(("127.0.0.1", self.port), timeout=timeout) as s:
            s.sendall(data)
            chunks = []
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                chunks.append(chunk)
        return _parse_response(b"".join(chunks))

    def request(self, target="/", method="GET", headers=(), body=b"", request_line=None):
        """One request on a fresh connection; `headers` is a list of (name, value)."""
        line = request_line if request_line is not None else f"{method} {target} HTTP/1.1"
        head = [line, f"Host: 127.0.0.1:{self.port}", "Connection: close"]
        head += [f"{k}: {v}" for k, v in headers]
        if body:
            head.append(f"Content-Length: {len(body)}")
        raw = ("\r\n".join(head) + "\r\n\r\n").encode("latin-1") + body
        return self.send_raw(raw)

    # --- logs ----------------------------------------------------------------------
    def error_log(self):
        p = self.root / "error.log"
        return p.read_text(errors="replace") if p.exists() else ""

    def mark(self):
        """A position in both logs; the *_since readers return what came after it."""
        return (len(self.error_log()), len(self._access_lines()))

    def error_log_since(self, mark):
        return self.error_log()[mark[0]:]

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


def _user_exists(name):
    try:
        pwd.getpwnam(name)
        return True
    except KeyError:
        return False


def _primary_group(user):
    import grp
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
