"""Sign-on tokens in the real server: made by movari-mlso-token (the sign-on server's side)
and by an independent MD5, accepted within the clock tolerance and refused outside it; the
tolerance directive's limits."""
import subprocess
import threading
import time

import pytest

from auth_helpers import attempt, b64, messages
from harness import (BUILD, IS_WINDOWS, Httpd, parse_error_log, program_command, program_env,
                     register_secret, server_fixture)
from sign_on_tokens import clock, md5_token, steady

TOOL = BUILD / "programs" / "mlso_token" / "movari-mlso-token"
SECRET = register_secret("s3cret")
SPACED = register_secret("pass phrase with ü and ✓")
LONG = register_secret("k" * 4000)
CHALLENGES = ['MLSO realm="Dalmet"', 'Basic realm="Dalmet"']


def tool(user, secret, *options):
    """movari-mlso-token with the secret on standard input: (exit code, stdout, stderr)."""
    data = secret if isinstance(secret, bytes) else secret.encode()
    p = subprocess.run([*program_command(TOOL), *options, user], input=data, capture_output=True,
                       timeout=30, env=program_env())
    return p.returncode, _text(p.stdout), _text(p.stderr)


def _text(output):
    """A program's output as text; the Windows runtime's text mode ends its lines in CR LF."""
    text = output.decode("utf-8", "replace")
    return text.replace("\r\n", "\n") if IS_WINDOWS else text


def tool_header(user, secret, offset=0):
    code, out, err = tool(user, secret, "--offset", str(offset))
    assert code == 0, err
    register_secret(out.rstrip("\n").rpartition(":")[2])
    return out.rstrip("\n")


def location(path, secret=None, extra=""):
    line = f'MovariAuthSharedSecret "{secret}"' if secret is not None else ""
    return f"""
<Location {path}>
  AuthType MLSO
  AuthName "Dalmet"
  {line}
  {extra}
  Require valid-user
</Location>
"""


LOCATIONS = (location("/mlso", SECRET)
             + location("/spaced", SPACED)
             + location("/long", LONG)
             + location("/tolerance-0", SECRET, "MovariAuthTimeTolerance 0")
             + location("/tolerance-20", SECRET, "MovariAuthTimeTolerance 20")
             + location("/tolerance-negative", SECRET, "MovariAuthTimeTolerance -1")
             + location("/mlso-only", SECRET, "MovariAuthDisableBasic On")
             + location("/no-secret"))

server = server_fixture(LOCATIONS)


def short_id(value):
    """Test ids name long texts by their length (the ids also go into the environment)."""
    if isinstance(value, (str, bytes)) and len(value) > 40:
        return f"{len(value)}-bytes"
    return None


def module_lines(errors):
    """Error-log lines other than the server's own start-up notices."""
    return [e for e in parse_error_log(errors) if e.level not in ("notice", "info")]


# ---- the tool beside an independent MD5 -----------------------------------------------

@pytest.mark.parametrize("secret, used, user, at, offset", [
    (b"s3cret", b"s3cret", "alice", 1700000000, 0),
    (b"s3cret\n", b"s3cret", "alice", 1700000000, 5),        # one line ending is dropped
    (b"s3cret\r\n", b"s3cret", "alice", 1700000000, -5),
    (b"two\n\n", b"two\n", "alice", 1700000000, 0),            # only one
    (SPACED.encode(), SPACED.encode(), "dom\\bob", 1700000000, -6),
    (bytes(range(1, 256)), bytes(range(1, 256)), "ü", 4294967295, 1),   # wraps to "0"
    (LONG.encode(), LONG.encode(), "carol", 0, 0),
    (b"x", b"x", "a:b", 1700000000, -1700000001),            # wraps to 4294967295
    (b"x", b"x", "edge", 4294967295, 4294967295),             # both at their limits
    (b"x", b"x", "edge", 0, -4294967295),
], ids=short_id)
def test_tool_agrees_with_an_independent_md5(secret, used, user, at, offset):
    expected = "MLSO " + b64(user) + ":" + md5_token(used, at + offset)
    code, out, _ = tool(user, secret, "--time", str(at), "--offset", str(offset))
    assert code == 0 and out == expected + "\n"
    code, out, _ = tool(user, secret, "-H", "-t", str(at), "-o", str(offset))
    assert code == 0 and out == "Authorization: " + expected + "\n"


@pytest.mark.parametrize("folder", ["", "café", "Zugänge ✓ 公開"])
def test_tool_reads_the_secret_from_a_file(tmp_path, folder):
    secret_file = tmp_path / folder / "secret"
    secret_file.parent.mkdir(exist_ok=True)
    secret_file.write_bytes(b"from-a-file\n")
    code, out, _ = tool("alice", b"not this", "-f", str(secret_file), "-t", "1700000000")
    assert code == 0
    assert out == "MLSO " + b64("alice") + ":" + md5_token(b"from-a-file", 1700000000) + "\n"


@pytest.mark.parametrize("args, secret, code, message", [
    (["alice"], b"", 1, "the secret is empty"),
    (["alice"], b"\n", 1, "the secret is empty"),
    (["alice"], b"se\x00cret", 1, "holds a NUL byte"),
    (["alice"], b"k" * ((1 << 20) + 1), 1, "longer than any secret"),
    (["-f", "/nonexistent/secret", "alice"], b"", 1, "/nonexistent/secret: No such file"),
    ([], b"s3cret", 2, "exactly one user name"),
    (["alice", "bob"], b"s3cret", 2, "exactly one user name"),
    ([""], b"s3cret", 2, "user name: empty"),
    (["-o", "5s", "alice"], b"s3cret", 2, "--offset: expected a whole number"),
    (["-t", "", "alice"], b"s3cret", 2, "--time: expected a whole number"),
    (["-o", "99999999999999999999", "alice"], b"s3cret", 2, "--offset: expected a whole number"),
    (["-t", "-5", "alice"], b"s3cret", 2, "--time: -5 is out of range: from 0 to 4294967295"),
    (["-t", "4294967296", "alice"], b"s3cret", 2, "--time: 4294967296 is out of range"),
    (["-o", "4294967296", "alice"], b"s3cret", 2,
     "--offset: 4294967296 is out of range: from -4294967295 to 4294967295"),
    (["-o", "-4294967296", "alice"], b"s3cret", 2, "--offset: -4294967296 is out of range"),
], ids=short_id)
def test_tool_refuses_bad_input(args, secret, code, message):
    p = subprocess.run([*program_command(TOOL), *args], input=secret, capture_output=True, timeout=30,
                       env=program_env())
    assert p.returncode == code
    assert message in p.stderr.decode()
    assert p.stdout == b""


# ---- accepted and refused tokens ----------------------------------------------------

@pytest.mark.parametrize("path, secret, user, offset", [
    ("/mlso", SECRET, "alice", 0),
    ("/mlso", SECRET, "alice", 5),
    ("/mlso", SECRET, "alice", -5),
    ("/mlso", SECRET, "dom\\bob", 1),
    ("/spaced", SPACED, "ü", 3),
    ("/long", LONG, "carol", -2),
    ("/tolerance-0", SECRET, "alice", 0),
    ("/tolerance-20", SECRET, "alice", 20),
    ("/tolerance-20", SECRET, "alice", -20),
    ("/mlso-only", SECRET, "alice", 4),
], ids=short_id)
def test_a_token_within_the_tolerance_names_the_user(server, path, secret, user, offset):
    r, entry, errors = steady(lambda now: attempt(server, path, tool_header(user, secret, offset)))
    assert r.status == 200
    assert r.probe()["user"] == user
    assert r.probe()["auth_type"] == "MLSO"
    assert entry["auth_type"] == "MLSO"
    assert module_lines(errors) == []


@pytest.mark.parametrize("path, secret, offset", [
    ("/mlso", SECRET, 6),
    ("/mlso", SECRET, -6),
    ("/mlso", SECRET, 3600),
    ("/mlso", "s3cres", 0),            # another secret
    ("/mlso", SPACED, 0),
    ("/spaced", SPACED[:-1], 0),
    ("/tolerance-0", SECRET, 1),
    ("/tolerance-0", SECRET, -1),
    ("/tolerance-20", SECRET, 21),
    ("/tolerance-negative", SECRET, 0),
])
def test_other_tokens_are_refused_with_the_challenges(server, path, secret, offset):
    r, entry, errors = steady(lambda now: attempt(server, path, tool_header("alice", secret, offset)))
    assert r.status == 401
    assert entry["user"] == "alice"
    assert r.header_values("WWW-Authenticate") == CHALLENGES
    assert module_lines(errors) == []  # a refused token is not logged


def test_only_the_mlso_challenge_when_basic_is_disabled(server):
    r, _, _ = steady(lambda now: attempt(server, "/mlso-only", tool_header("alice", SECRET, 9)))
    assert r.status == 401
    assert r.header_values("WWW-Authenticate") == ['MLSO realm="Dalmet"']


@pytest.mark.parametrize("spelling", [str.lower, str.upper])
def test_independent_md5_tokens_in_either_case_are_accepted(server, spelling):
    def send(now):
        return attempt(server, "/mlso", "MLSO " + b64("alice") + ":" + spelling(md5_token(SECRET, now - 2)))

    r, _, _ = steady(send)
    assert r.status == 200
    assert r.probe()["user"] == "alice"


def test_the_remembered_offset_never_narrows_a_window():
    # A fresh process, so that the offset starts at 0; each accepted token moves it.
    s = Httpd(LOCATIONS).start()
    try:
        for path, offset, status in [("/mlso", 5, 200), ("/mlso", 5, 200), ("/mlso", -5, 200),
                                     ("/tolerance-20", 20, 200), ("/tolerance-0", 0, 200),
                                     ("/mlso", 6, 401), ("/tolerance-20", -20, 200),
                                     ("/mlso", 5, 200), ("/tolerance-0", 1, 401)]:
            r, _, _ = steady(lambda now: attempt(s, path, tool_header("alice", SECRET, offset)))
            assert r.status == status, (path, offset)
    finally:
        s.cleanup()


def test_a_token_sent_again_is_checked_against_the_window_as_when_it_came_first():
    # The token last matched is remembered with its time: sent again it needs no digest, but
    # once its time has left the window it is refused, and under another secret it never
    # counts. A fresh process, so that no other test's token is the one remembered.
    s = Httpd(location("/tolerance-1", SECRET, "MovariAuthTimeTolerance 1")
              + location("/other", "another secret")).start()
    try:
        def send(now):
            header = "MLSO " + b64("alice") + ":" + md5_token(SECRET, now)
            return now, header, [attempt(s, path, header)[0].status
                                 for path in ("/tolerance-1", "/tolerance-1", "/other")]
        made, header, statuses = steady(send)
        assert statuses == [200, 200, 401]
        while clock() < made + 2:  # until the token's time lies outside the window
            time.sleep(0.05)
        assert attempt(s, "/tolerance-1", header)[0].status == 401
    finally:
        s.cleanup()


def test_tokens_checked_at_once_from_many_threads(server):
    # Offsets from -4 to +5 stay inside the window even when a second passes between the
    # token and the check, so no try needs repeating here.
    statuses = []
    lock = threading.Lock()

    def client(offset):
        for _ in range(5):
            r = server.request("/mlso", headers=[("Authorization", tool_header("alice", SECRET, offset))])
            with lock:
                statuses.append((offset, r.status, r.probe().get("user")))

    threads = [threading.Thread(target=client, args=(o,)) for o in (5, -4, 0, 3, -2, 4, 1, -3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=60)
    assert sorted(set(statuses)) == sorted({(o, 200, "alice") for o in (5, -4, 0, 3, -2, 4, 1, -3)})
    assert len(statuses) == 40  # every request answered


# ---- no secret, bad input, logs -------------------------------------------------------

@pytest.mark.parametrize("authorization", [
    "MLSO " + b64("alice") + ":" + "0" * 32,
    "MLSO " + b64("alice"),
    "MLSO " + b64("alice") + ":" + "x" * 5000,
], ids=short_id)
def test_no_secret_is_a_server_error_whatever_the_token(server, authorization):
    r, entry, errors = attempt(server, "/no-secret", authorization)
    assert r.status == 500
    assert entry["user"] == "alice"  # set by the reader, and kept
    # The whole message: no error number before it.
    assert ("MLSO auth method request, but no Sorvik password is configured in httpd.conf"
            in messages(errors))
    assert r.header_values("WWW-Authenticate") == []


def _valid(now):
    return md5_token(SECRET, now)


@pytest.mark.parametrize("make, user", [
    pytest.param(lambda now: b64("alice") + ":" + _valid(now)[:31], "alice", id="31 digits"),
    pytest.param(lambda now: b64("alice") + ":" + _valid(now) + "0", "alice", id="33 digits"),
    pytest.param(lambda now: b64("alice") + ":" + _valid(now)[:16] + " " + _valid(now)[16:], "alice",
                 id="space inside"),
    pytest.param(lambda now: b64("alice") + ":" + "g" + _valid(now)[1:], "alice", id="non-hex digit"),
    pytest.param(lambda now: b64("alice") + ":" + "-" * 32, "alice", id="32 dashes"),
    pytest.param(lambda now: b64("alice") + ":", "alice", id="empty digest"),
    pytest.param(lambda now: b64("alice") + ":" + _valid(now) * 200, "alice", id="6400-byte digest"),
    pytest.param(lambda now: b64("a" * 5000) + ":" + "0" * 32, "a" * 5000, id="5000-byte name"),
    pytest.param(lambda now: ":" + _valid(now), '""', id="empty name, valid digest"),
    pytest.param(lambda now: "!!!!:" + _valid(now), '""', id="name that decodes to nothing"),
])
def test_bad_tokens_are_refused_cleanly(server, make, user):
    r, entry, errors = steady(lambda now: attempt(server, "/mlso", "MLSO " + make(now)))
    assert r.status == 401
    assert entry["user"] == user
    assert r.header_values("WWW-Authenticate") == CHALLENGES
    assert module_lines(errors) == []
    # The server goes on serving.
    r, _, _ = steady(lambda now: attempt(server, "/mlso", tool_header("alice", SECRET)))
    assert r.status == 200


def test_no_secret_or_digest_reaches_a_log():
    s = Httpd("LogLevel debug\n" + location("/mlso", SECRET, "MovariAuthDebug On")
              + location("/wrong", "another-secret")).start()
    try:
        secrets = [SECRET, "another-secret"]
        digests = []
        for path, offset, status in [("/mlso", 0, 200), ("/mlso", 9, 401), ("/wrong", 0, 401)]:
            def send(now):
                header = tool_header("alice", SECRET, offset)
                digests.append(header.rpartition(":")[2])
                # What the server computed for the refused token: every candidate of its window.
                digests.extend(md5_token(secret, now + d) for secret in secrets for d in range(-5, 6))
                return attempt(s, path, header)

            assert steady(send)[0].status == status
        attempt(s, "/mlso", "MLSO " + b64("alice") + ":" + md5_token(SECRET, 7)[:31])
        errors = s.error_log()
        assert any(e.level == "debug" for e in parse_error_log(errors))  # the log was verbose
        logs = errors + s.path("access.log").read_text()
        for text in secrets + digests + [d.upper() for d in digests]:
            assert text not in logs
    finally:
        s.cleanup()


# ---- the tolerance directive ----------------------------------------------------------

ABOVE_THE_LIMIT = "is above the limit of 3600 seconds: every refused sign-on token costs 2t + 1 digests"
BELOW_AN_INT = "is out of range: the tolerance is from -2147483648 to 3600 seconds"


@pytest.mark.parametrize("value, refusal", [
    ("3600", None), ("-1", None), ("-2147483648", None),   # negative: no token at all
    ("3601", ABOVE_THE_LIMIT), ("2147483647", ABOVE_THE_LIMIT),
    ("2147483648", ABOVE_THE_LIMIT), ("4294967301", ABOVE_THE_LIMIT),  # beyond an int, or wrapping to 5
    ("99999999999999999999", ABOVE_THE_LIMIT),
    ("-2147483649", BELOW_AN_INT),
])
def test_a_tolerance_beyond_its_limits_is_refused_at_start_up(httpd_config, value, refusal):
    s = httpd_config(location("/x", SECRET, f"MovariAuthTimeTolerance {value}"))
    code, out = s.check_config()
    if refusal is not None:
        assert code != 0
        assert f"MovariAuthTimeTolerance {value} {refusal}" in out
        return
    assert code == 0, out
    s.start()
    said = [(e.level, e.message.split(": ", 1)[1]) for e in parse_error_log(s.error_log())
            if "MovariAuthTimeTolerance" in e.message]
    # accepted; a negative one with a start-up warning (tests/httpd/test_start_up_warnings.py)
    assert said == ([("warn", f"MovariAuthTimeTolerance {value} is below 0: no sign-on token is accepted where "
                               "this section applies")] if value.startswith("-") else [])
    assert s.request("/x").status == 401  # the server runs
