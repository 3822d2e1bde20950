"""Load test: several hundred client connections at once against one server of the module
build under test (the sanitizer build in the test command), bounded in time and count,
mixing every way in: Basic logins against the user file with right and wrong passwords,
Windows logons through the PAM and NSS wrappers and their login-cache hits (more Windows
users than the cache has entries), sign-on tokens inside and outside the clock tolerance,
public users by cookie, and group checks. Every answer is checked against what its
credentials must get: the status, and for a 200 the user the server established, for a 401
the challenge. Afterwards the server must have logged no sanitizer report and no crashed
worker, and its memory (the resident size of all its processes) must not have grown by more
than MEMORY_BOUND (24 MiB) from the level it reached in the first window of the run to the
level it reached in the last.

MOVARI_LOAD_SECONDS sets the length: 6 seconds by default (the test command's short form,
windows of 2 seconds); tools/bench.sh --load runs 60 (windows of 10 seconds).
"""
import asyncio
import base64
import os
import random
import re
import subprocess
import time
from collections import Counter
from dataclasses import dataclass
from pathlib import Path

import pytest

import harness
from auth_helpers import basic, htpasswd_line
from harness import Account, Httpd, register_secret

pytestmark = pytest.mark.skipif(harness.IS_HTTPD22, reason="the load test runs on Apache 2.4 (event MPM)")

SECONDS = float(os.environ.get("MOVARI_LOAD_SECONDS", "6"))
WINDOW = min(10.0, SECONDS / 3)
CONNECTIONS = 300
MAX_REQUESTS = 3_000_000
# Growth of the server's resident memory allowed between the first and the last window:
# room for the allocators' and the sanitizer's caches settling. The full run serves some
# 700,000 requests between its windows, so a leak of a few dozen bytes per request shows;
# the short form catches only large leaks (and every sanitizer report).
MEMORY_BOUND = 24 * 1024 * 1024

SECRET = register_secret("load-test-shared-secret")
TOKEN_TOOL = harness.BUILD / "programs" / "mlso_token" / "movari-mlso-token"
PASSWORD = {"alice": "alice-pw", "bob": "bob-pw", "carol": "carol-pw"}
# More Windows users than the login cache's 100 entries: its full table is exercised too.
WINDOWS = [Account(f"win{i:03d}", f"win-pw-{i:03d}") for i in range(110)]


def location(path, requires):
    return f"""
<Location {path}>
  AuthType Basic
  AuthName "load"
  MovariAuthUserFile {{root}}/users
  MovariAuthGroupFile {{root}}/groups
  MovariAuthPublicFile {{root}}/public
  MovariAuthSharedSecret "{SECRET}"
  {requires}
</Location>
"""


class LoadHttpd(Httpd):
    """The harness's server with room for the load: one process (the login cache and the
    remembered clock offset are the process's own) of 64 threads, where the harness's test
    servers have 16, that keeps all the clients' connections open between their requests.
    Freed memory is handed back soon, so that what stays is what is still in use: each
    thread's pool allocator keeps at most 64 KiB spare, and AddressSanitizer holds freed
    blocks back (to catch their use) only up to 16 MiB, with small caches per thread."""

    def _mpm_lines(self):
        return [f'DefaultRuntimeDir "{self.root}/run"', "StartServers 1", "ServerLimit 1", "ThreadLimit 64",
                "ThreadsPerChild 64", "MaxRequestWorkers 64", "MinSpareThreads 1", "MaxSpareThreads 64",
                "MaxConnectionsPerChild 0", "MaxMemFree 64", "AsyncRequestWorkerFactor 10"]

    def server_env(self):
        env = super().server_env()
        if "ASAN_OPTIONS" in env:
            env["ASAN_OPTIONS"] += ":quarantine_size_mb=16:thread_local_quarantine_size_kb=16"
        return env


# ---- what each request sends and must get ------------------------------------------------

@dataclass(frozen=True)
class Case:
    name: str
    weight: int
    make: object  # make(rng, tokens) -> (path, headers, status, user established or None)


def b64(text):
    return base64.b64encode(text.encode()).decode()


def mlso(name, digest):
    return [("Authorization", f"MLSO {b64(name)}:{digest}")]


# The server accepts a token made for second T while its own clock reads T - 5 to T + 5.
TOLERANCE = 5


def token_case(offsets):
    """A token made for now + one of the offsets; what it must get depends on when the server
    reads its clock, which is decided once the answer is in (see token_expectation)."""
    def make(rng, tokens):
        name = f"sso{rng.randrange(1000):03d}"
        made_for = int(time.time()) + rng.choice(offsets)
        return "/app", mlso(name, tokens[made_for]), ("token", made_for), name
    return make


def token_expectation(made_for, sent_at, answered_at):
    """200 when every second the server's clock can have read between sending and answer is
    within the tolerance of the token's time, 401 when none is, None (not judged) when the
    answer came too late to tell: a loaded machine may take seconds to answer."""
    inside = [abs(made_for - second) <= TOLERANCE for second in range(int(sent_at), int(answered_at) + 1)]
    if all(inside):
        return 200
    if not any(inside):
        return 401
    return None


def file_user(rng, tokens):
    user = rng.choice(["alice", "bob"])
    return "/app", [("Authorization", basic(user, PASSWORD[user]))], 200, user


def windows_user(rng, tokens):
    account = rng.choice(WINDOWS)
    return "/app", [("Authorization", basic(account.name, account.password))], 200, account.name


def fixed(path, headers, status, user=None):
    return lambda rng, tokens: (path, headers, status, user)


CASES = [
    Case("user file, right password", 18, file_user),
    Case("user file, bcrypt hash", 2, fixed("/app", [("Authorization", basic("carol", PASSWORD["carol"]))], 200, "carol")),
    Case("user file, wrong password", 8, fixed("/app", [("Authorization", basic("alice", "not-her-password"))], 401)),
    Case("unknown user", 4, fixed("/app", [("Authorization", basic("nobody", "pw"))], 401)),
    Case("Windows logon or login-cache hit", 25, windows_user),
    Case("Windows user, wrong password", 4, fixed("/app", [("Authorization", basic(WINDOWS[0].name, "wrong"))], 401)),
    Case("token within the tolerance", 15, token_case(range(-4, 5))),
    Case("token outside the tolerance", 4, token_case([-30, 30])),
    Case("malformed token", 2, fixed("/app", mlso("sso", "x" * 32), 401)),
    Case("public user by cookie", 10, fixed("/app", [("Cookie", "lmuser=guest")], 200, "guest")),
    Case("cookie of a user who is not public", 3, fixed("/app", [("Cookie", "lmuser=alice")], 401)),
    Case("group member", 3, fixed("/staff", [("Authorization", basic("alice", PASSWORD["alice"]))], 200, "alice")),
    Case("not a group member", 2, fixed("/staff", [("Authorization", basic("bob", PASSWORD["bob"]))], 401)),
]


def token_digests(first, last):
    """The sign-on server's digest for every second from first to last, by the token tool."""
    out = {}
    for second in range(first, last + 1):
        line = subprocess.run([str(TOKEN_TOOL), "-t", str(second), "x"], input=SECRET, capture_output=True,
                              text=True, check=True).stdout.strip()
        out[second] = register_secret(line.rpartition(":")[2])  # no log may show one
    return out


# ---- the clients ------------------------------------------------------------------------------

class Tally:
    def __init__(self):
        self.sent = Counter()
        self.wrong = Counter()
        self.examples = []
        self.retried = 0
        self.unanswered = 0
        self.unjudged = 0

    @property
    def total(self):
        return sum(self.sent.values())

    def mismatch(self, case, text):
        self.wrong[case.name] += 1
        if len(self.examples) < 20:
            self.examples.append(f"{case.name}: {text}")


async def read_response(reader):
    head = await reader.readuntil(b"\r\n\r\n")
    lines = head.decode("iso-8859-1").split("\r\n")
    status = int(lines[0].split(" ", 2)[1])
    headers = {}
    for line in lines[1:]:
        if ":" in line:
            name, _, value = line.partition(":")
            headers.setdefault(name.strip().lower(), []).append(value.strip())
    if "chunked" in ",".join(headers.get("transfer-encoding", [])).lower():
        body = b""
        while True:
            size = int((await reader.readuntil(b"\r\n")).split(b";")[0], 16)
            chunk = await reader.readexactly(size + 2)
            if size == 0:
                break
            body += chunk[:-2]
    elif "content-length" in headers:
        body = await reader.readexactly(int(headers["content-length"][0]))
    else:
        body = await reader.read()
    return status, headers, body


def check(case, tally, expected_status, expected_user, status, headers, body, sent_at):
    if status != expected_status:
        tally.mismatch(case, f"status {status}, expected {expected_status} "
                             f"(sent at {sent_at:.3f}, answered {time.time() - sent_at:.3f} s later)")
    elif status == 200:
        first = body.decode("utf-8", "replace").split("\n", 1)[0]
        if first != f"user={expected_user}":
            tally.mismatch(case, f"{first!r}, expected user={expected_user}")
    elif not any(v == 'Basic realm="load"' for v in headers.get("www-authenticate", [])):
        tally.mismatch(case, f"401 without the Basic challenge: {headers.get('www-authenticate')}")


async def client(index, port, deadline, tokens, tally):
    rng = random.Random(index)
    weights = [c.weight for c in CASES]
    reader = writer = None
    try:
        while time.monotonic() < deadline and tally.total < MAX_REQUESTS:
            case = rng.choices(CASES, weights)[0]
            sent_at = time.time()
            path, headers, status, user = case.make(rng, tokens)
            request = (f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n" +
                       "".join(f"{k}: {v}\r\n" for k, v in headers) + "\r\n").encode("latin-1")
            tally.sent[case.name] += 1
            answer = None
            for attempt in range(2):
                if writer is None:
                    reader, writer = await asyncio.open_connection("127.0.0.1", port)
                try:
                    writer.write(request)
                    await writer.drain()
                    answer = await asyncio.wait_for(read_response(reader), timeout=30)
                    break
                except (ConnectionError, asyncio.IncompleteReadError):
                    # The server may close a kept-alive connection before it reads the next
                    # request: that request is sent again, once, on a new connection.
                    writer.close()
                    reader = writer = None
                    tally.retried += attempt == 0
            if answer is None:
                tally.unanswered += 1
                tally.mismatch(case, "no answer")
                continue
            if isinstance(status, tuple):
                status = token_expectation(status[1], sent_at, time.time())
                if status is None:
                    tally.unjudged += 1
                    continue
            check(case, tally, status, user, *answer, sent_at)
            if "close" in ",".join(answer[1].get("connection", [])).lower():
                writer.close()
                reader = writer = None
    finally:
        if writer is not None:
            writer.close()


# ---- the server's memory -------------------------------------------------------------------

def resident_bytes(parent):
    """The resident size of the server's parent process and all its children."""
    total = 0
    pids = [parent]
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                if re.search(r"^PPid:\s+(\d+)$", (entry / "status").read_text(), re.M).group(1) == str(parent):
                    pids.append(int(entry.name))
            except (OSError, AttributeError):
                pass
    for pid in pids:
        try:
            m = re.search(r"^VmRSS:\s+(\d+) kB$", Path(f"/proc/{pid}/status").read_text(), re.M)
            total += int(m.group(1)) * 1024 if m else 0
        except OSError:
            pass
    return total


async def sample_memory(parent, start, deadline, samples):
    while time.monotonic() < deadline:
        samples.append((time.monotonic() - start, resident_bytes(parent)))
        await asyncio.sleep(0.25)


async def run_load(port, parent, tokens):
    tally = Tally()
    samples = []
    start = time.monotonic()
    deadline = start + SECONDS
    await asyncio.gather(sample_memory(parent, start, deadline, samples),
                         *(client(i, port, deadline, tokens, tally) for i in range(CONNECTIONS)))
    return tally, samples, time.monotonic() - start


# ---- the test -----------------------------------------------------------------------------------

def test_answers_stay_right_and_memory_flat_under_load():
    server = LoadHttpd(location("/app", "Require valid-user") + location("/staff", "Require group staff"),
                       accounts=WINDOWS)
    try:
        server.write_file("users", htpasswd_line("alice", PASSWORD["alice"], "-s") +
                          htpasswd_line("bob", PASSWORD["bob"], "-m") + htpasswd_line("carol", PASSWORD["carol"]))
        server.write_file("groups", "staff: alice dave\nother: bob\n")
        server.write_file("public", "visitor\nguest\n")
        now = int(time.time())
        # Room for a slow start: the run may begin well after this second.
        tokens = token_digests(now - 40, now + int(SECONDS) + 120)
        server.start()
        # One logon before the load: under the PAM wrapper, the first logons of a process
        # can fail when several start at once (the wrapper sets itself up on first use).
        warm = server.request("/app", headers=[("Authorization", basic(WINDOWS[0].name, WINDOWS[0].password))])
        assert warm.status == 200, server.error_log()[-2000:]
        tally, samples, elapsed = asyncio.run(run_load(server.port, server.proc.pid, tokens))
        log = server.error_log()
    finally:
        server.cleanup()  # raises when the server's logs hold a sanitizer report or a secret

    # The level each window reaches: the first one starts from the idle server.
    first = max(rss for t, rss in samples if t < WINDOW)
    last = max(rss for t, rss in samples if t >= SECONDS - WINDOW)
    growth = last - first
    print(f"{tally.total:,} requests in {elapsed:.1f} s ({tally.total / elapsed:,.0f}/s) over {CONNECTIONS} "
          f"connections; {tally.retried} sent again on a new connection; {tally.unjudged} tokens answered "
          f"too late to tell whether they were still within the tolerance")
    for case in CASES:
        print(f"  {tally.sent[case.name]:>9,}  {case.name}" + (f"  WRONG: {tally.wrong[case.name]}"
                                                               if tally.wrong[case.name] else ""))
    print(f"server memory: at most {first / 2**20:.1f} MiB in the first {WINDOW:g} s, {last / 2**20:.1f} MiB in "
          f"the last (bound on the growth: {MEMORY_BOUND / 2**20:g} MiB); over the run: " +
          " ".join(f"{t:.0f}s {rss / 2**20:.0f}" for t, rss in samples[::8]))

    assert not tally.examples, "wrong answers:\n" + "\n".join(tally.examples)
    assert all(tally.sent[c.name] > 0 for c in CASES), "a kind of request was never sent"
    assert not re.search(r"exit signal|internal error", log), log[-3000:]
    assert growth <= MEMORY_BOUND, f"the server's memory grew by {growth / 2**20:.1f} MiB"


# One keep-alive connection, many requests: what a request keeps must go with the request,
# not stay in the connection's pool until the client hangs up. Measured on builds without
# AddressSanitizer, whose allocator keeps freed memory back and grows on its own here; the
# sanitizer build still checks every answer (the test command runs both).
KEEP_ALIVE_REQUESTS = 4000
KEEP_ALIVE_BOUND = 6 * 1024 * 1024  # a copy of an 8 KB name kept per request grows ~28 MiB
INSTRUMENTED = "ASAN_OPTIONS" in harness.SERVER_ENV


class KeepAliveHttpd(LoadHttpd):
    def _mpm_lines(self):
        return super()._mpm_lines() + ["KeepAlive On", "MaxKeepAliveRequests 0", "KeepAliveTimeout 30"]


def test_one_keep_alive_connection_keeps_the_memory_flat():
    import http.client

    server = KeepAliveHttpd(location("/app", "Require valid-user"), accounts=WINDOWS[:1])
    name = "visitor" + "x" * 8000  # an 8 KB name, copied afresh by every request
    alice = basic("alice", PASSWORD["alice"])
    try:
        server.write_file("users", htpasswd_line("alice", PASSWORD["alice"], "-s"))
        server.write_file("groups", "staff: alice\n")
        server.write_file("public", "guest\n")
        server.start()
        conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
        # The cookie's name, the request-line suffix and a cached Windows logon's account.
        variants = [("/app", {"Cookie": f"lmuser={name}", "Authorization": alice}, 200),
                    (f"/app${name}", {}, 401),
                    ("/app$guest", {}, 200),
                    ("/app", {"Authorization": basic(WINDOWS[0].name, WINDOWS[0].password)}, 200)]
        sock = None
        levels = {}
        for i in range(KEEP_ALIVE_REQUESTS):
            path, headers, status = variants[i % len(variants)]
            conn.request("GET", path, headers=headers)
            response = conn.getresponse()
            response.read()
            assert response.status == status, (i, path[:20], response.status)
            sock = sock or conn.sock
            assert conn.sock is sock, f"the server closed the connection after {i} requests"
            if i + 1 in (500, KEEP_ALIVE_REQUESTS):
                levels[i + 1] = resident_bytes(server.proc.pid)
        conn.close()
    finally:
        server.cleanup()
    growth = levels[KEEP_ALIVE_REQUESTS] - levels[500]
    print(f"server memory on one connection: {levels[500] / 2**20:.1f} MiB after 500 requests, "
          f"{levels[KEEP_ALIVE_REQUESTS] / 2**20:.1f} MiB after {KEEP_ALIVE_REQUESTS}")
    if not INSTRUMENTED:
        assert growth <= KEEP_ALIVE_BOUND, f"the server's memory grew by {growth / 2**20:.1f} MiB on one connection"
