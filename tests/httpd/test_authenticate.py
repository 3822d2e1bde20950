"""The authentication hook end to end: where the user comes from and how it is admitted."""
import socket

import pytest

import harness
from auth_helpers import attempt, basic, basic_location, basic_locations, htpasswd_line, messages, needs_logon_refusal
from harness import server_fixture

USERS = htpasswd_line("lumoradmin", "admin-pw", "-s") + htpasswd_line("alice", "alice-pw", "-s")

CONFIG = basic_locations([
    ("/suffix", "MovariAuthPublicFile {root}/public"),
    ("/static", "SetHandler None\n  MovariAuthPublicFile {root}/public"),
    ("/admin", "MovariAuthUseAuthFile Off\n  MovariAuthUserFile {root}/users"),
    ("/admin-not-authoritative",
     "MovariAuthUseAuthFile Off\n  MovariAuthUserFile {root}/users\n  MovariAuthAuthoritative Off"),
    ("/admin-no-entry", "MovariAuthUseAuthFile Off\n  MovariAuthUserFile {root}/others"),
    ("/admin-no-entry-not-authoritative",
     "MovariAuthUseAuthFile Off\n  MovariAuthUserFile {root}/others\n  MovariAuthAuthoritative Off"),
    ("/admin-windows", "MovariAuthUseAuthFile Off\n  MovariADLumoraAdmin On\n  MovariAuthUserFile {root}/users"),
    ("/file-first", "MovariAuthUserFile {root}/users"),
    ("/no-user-file", ""),
    ("/not-authoritative", "MovariAuthAuthoritative Off"),
])

server = server_fixture(CONFIG, files={
    "public": "guest\n",
    "users": USERS,
    "others": htpasswd_line("bob", "bob-pw", "-s"),
    "htdocs/suffix/page.html": "hello\n",
    "htdocs/static/page.html": "static page\n",
})


# ---- the request-line suffix ------------------------------------------------------------

def test_a_dollar_suffix_names_the_user_and_is_taken_off_the_request(server):
    mark = server.mark()
    r = server.request(request_line="GET /suffix/page.html$guest HTTP/1.1")
    assert r.status == 200
    shown = r.probe()
    assert shown["user"] == "guest"
    assert shown["the_request"] == "GET /suffix/page.html HTTP/1.1"
    assert shown["uri"] == "/suffix/page.html"
    assert shown["unparsed_uri"] == "/suffix/page.html"
    assert shown["filename"] == f"{server.root}/htdocs/suffix/page.html"
    assert shown["filetype"] == "1"  # a regular file
    log = server.access_log_since(mark)[-1]
    assert log["request"] == "GET /suffix/page.html HTTP/1.1"
    assert log["user"] == "guest"


def test_a_file_named_with_a_suffix_is_served_whole(server):
    # The server had described the suffixed name (in fact its directory); the request is
    # served as the file it names once the suffix is gone.
    r = server.request(request_line="GET /static/page.html$guest HTTP/1.1")
    assert r.status == 200
    assert r.body == b"static page\n"


def test_a_suffixed_name_without_a_file_is_described_as_the_server_found_it(server):
    # The server maps the shortened path itself: no file there is no file (0), not a
    # regular file made up after the fact.
    r = server.request(request_line="GET /suffix/no-such-page$guest HTTP/1.1")
    assert r.status == 200
    assert r.probe()["filename"] == f"{server.root}/htdocs/suffix/no-such-page"
    assert r.probe()["filetype"] == "0"


def test_the_suffix_wins_over_basic_credentials(server):
    r, log, _ = attempt(server, "/suffix/page.html$guest", basic("alice", "alice-pw"))
    assert r.status == 200
    assert log["user"] == "guest"


@pytest.mark.parametrize("request_line, user, status", [
    ("GET /suffix/page.html$mallory HTTP/1.1", "mallory", 401),   # not public: empty password fails
    ("GET /suffix/a$b$guest HTTP/1.1", "guest", 200),             # the last "$" counts
    ("GET /suffix/" + "$" * 50 + "guest HTTP/1.1", "guest", 200),
    ("GET /suffix/page.html?x=$guest HTTP/1.1", "-", 401),        # the query's: no suffix
    ("GET /suffix/p$guest?x=1 HTTP/1.1", "guest?x=1", 401),       # the name runs to the space
    ("GET /suffix/page.html$ HTTP/1.1", '""', 401),               # an empty name
])
def test_suffix_cases(server, request_line, user, status):
    mark = server.mark()
    r = server.request(request_line=request_line)
    assert r.status == status
    assert server.access_log_since(mark)[-1]["user"] == user


def test_a_dollar_without_a_space_after_it_is_not_a_suffix(server):
    # An HTTP/0.9 request line has no protocol after the target, hence no space.
    mark = server.mark()
    with socket.create_connection(("127.0.0.1", server.port), timeout=10) as s:
        s.sendall(b"GET /suffix/page.html$guest\r\n")
        while s.recv(65536):
            pass
    log = server.access_log_since(mark)[-1]
    assert log["status"] == "401"
    assert log["user"] == "-"


# ---- the administrator account and the routes to the user file ------------------------

@pytest.mark.parametrize("path, user, password, status, messages", [
    # Only the user file decides for lumoradmin; Windows is never asked.
    ("/admin", "lumoradmin", "admin-pw", 200, []),
    ("/admin", "lumoradmin", "wrong", 401, ["Password Mismatch"]),
    ("/admin-not-authoritative", "lumoradmin", "wrong", 401, ["Password Mismatch"]),
    ("/admin-no-entry", "lumoradmin", "admin-pw", 401, []),
    ("/admin-no-entry-not-authoritative", "lumoradmin", "admin-pw", 500, []),   # declined
    ("/admin", "LumorAdmin", "admin-pw", 401, ["failed login for LumorAdmin"]),  # not the account
    # With MovariADLumoraAdmin the account goes to Windows like any other.
    ("/admin-windows", "lumoradmin", "admin-pw", 401, ["failed login for lumoradmin"]),
    # Other users skip the user file when MovariAuthUseAuthFile is off.
    ("/admin", "alice", "alice-pw", 401, ["failed login for alice"]),
    ("/file-first", "alice", "alice-pw", 200, []),
    ("/file-first", "alice", "wrong", 401, ["Password Mismatch", "failed login for alice"]),
    ("/no-user-file", "alice", "alice-pw", 401, ["failed login for alice"]),
])
def test_routes(server, path, user, password, status, messages):
    r, _, errors = attempt(server, path, basic(user, password))
    assert r.status == status
    for m in messages:
        assert m in errors
    if "failed login" not in " ".join(messages):
        assert "failed login" not in errors
    if "Password Mismatch" not in messages:
        assert "Password Mismatch" not in errors
    assert password not in errors


@pytest.mark.parametrize("path, status, challenged", [
    ("/no-user-file", 401, True),
    ("/not-authoritative", 500, False),   # declined: nobody else decides
])
def test_an_empty_user_name_fails(server, path, status, challenged):
    r, _, errors = attempt(server, path, basic("", "pw"))
    assert r.status == status
    assert "failed login for " in messages(errors)
    assert bool(r.header_values("WWW-Authenticate")) == challenged


# ---- bad input ----------------------------------------------------------------------

@pytest.mark.parametrize("headers, request_line", [
    pytest.param([("Cookie", "lmuser=" + "a" * 6000)], None, id="6000-byte cookie"),
    pytest.param([("Cookie", "lmuser=\x01\x02\x1b[31m")], None, id="control bytes in the cookie"),
    pytest.param([("Cookie", "lmuser=guest\xff\xfe; lmuser=x; lmuser=y")], None, id="binary, several lmuser"),
    pytest.param([("Cookie", "lmuser=gu;est")], None, id="semicolon ends the name"),
    pytest.param([], "GET /suffix/page.html$" + "g" * 6000 + " HTTP/1.1", id="6000-byte suffix"),
    pytest.param([], "GET /suffix/page.html$gu\x01est HTTP/1.1", id="control byte in the suffix"),
    pytest.param([], "GET /suffix/page.html$\xff\xfe HTTP/1.1", id="binary suffix",
                 marks=needs_logon_refusal),  # a name, which only Windows refuses
    pytest.param([("Authorization", basic("guest\r\nX-Injected: 1", "x"))], None, id="CR LF in a Basic name"),
    pytest.param([("Authorization", basic("gu\nest", "x"))], None, id="LF in a Basic name"),
    pytest.param([("Authorization", basic(b"\xff\x00\x01", "x"))], None, id="NUL in a Basic name"),
])
def test_bad_input_never_admits_a_user_it_did_not_name(server, headers, request_line):
    mark = server.mark()
    raw_line = request_line or "GET /suffix/page.html HTTP/1.1"
    head = [raw_line, f"Host: 127.0.0.1:{server.port}", "Connection: close"]
    head += [f"{k}: {v}" for k, v in headers]
    r = server.send_raw(("\r\n".join(head) + "\r\n\r\n").encode("latin-1"))
    # Nobody here is public by these names; the server itself refuses some lines (400),
    # or paths too long for the file system (403).
    assert r.status in (400, 401, 403), r.status
    for name, value in r.headers:
        assert not any(ord(c) < 0x20 and c != "\t" for c in name + value)
        assert name.lower() != "x-injected"
    assert server.access_log_since(mark)  # the server answered and logged the request


def test_debug_mode_logs_the_cookie_name_only(httpd):
    s = httpd(basic_location("/debug", "MovariAuthDebug On"))
    _, _, errors = attempt(s, "/debug", basic("alice", "x"), headers=[("Cookie", "sid=SECRET1; lmuser=carol; x=y")])
    # Whole lines: no literal "\n" after the text, no error number before it.
    assert "Movari Apache Module in debug mode" in messages(errors)
    assert "Using cookie. User = carol" in messages(errors)
    assert "SECRET1" not in errors
    _, _, errors = attempt(s, "/debug", basic("alice", "x"), headers=[("Cookie", "sid=SECRET2")])
    assert "Using cookie. User = (null)" in messages(errors)
    assert "SECRET2" not in errors
