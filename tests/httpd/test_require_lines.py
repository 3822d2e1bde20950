"""The auth checker: the location's require lines, in order, against the user that
authentication established. The probe module establishes the user (X-Probe-User) as
another authentication module would, so that any name can be tried."""
import time

import pytest

from auth_helpers import basic
from harness import IS_HTTPD22, Httpd, server_fixture


def location(path, lines, extra=""):
    body = "\n  ".join(lines)
    return f"""
<Location {path}>
  AuthType Basic
  AuthName "Dalmet"
  {extra}
  {body}
</Location>
"""


LOCATIONS = "".join([
    location("/valid", ["Require valid-user"]),
    location("/users", ["Require user alice \"bob smith\" 'carol'"]),
    location("/empty-name", ['Require user ""']),
    location("/user-then-valid", ["Require user bob", "Require valid-user"]),
    location("/post-only", ["Require user bob", "<Limit POST>", "  Require user alice", "</Limit>"]),
    location("/groups", ["Require group staff admins"], "MovariAuthGroupFile {root}/groups"),
    location("/group-then-valid", ["Require group admins", "Require valid-user"]),
    location("/bare-user", ["Require user"]),
    location("/unknown", ["Require role admin"]),
    location("/capitals", ["Require Valid-User"]),
    location("/unknown-off", ["Require role admin"], "MovariAuthAuthoritative Off"),
    location("/refused-off", ["Require user bob"], "MovariAuthAuthoritative Off"),
])

FILES = {"groups": "admins: alice\nstaff: dave\n"}

server = server_fixture(LOCATIONS, files=FILES)


def attempt(server, path, user, method="GET"):
    """(status, challenges, what our checker logged) for one request as `user`."""
    mark = server.mark()
    r = server.request(path, method=method, headers=[("X-Probe-User", user)],
                       body=b"x" if method == "POST" else b"")
    return r.status, r.header_values("WWW-Authenticate"), server.error_log_since(mark)


@pytest.mark.parametrize("path, user, method, granted", [
    ("/valid", "anyone", "GET", True),
    ("/users", "alice", "GET", True),
    ("/users", "Alice", "GET", False),          # user names keep their case
    ("/users", "bob smith", "GET", True),       # quotes removed, the space kept
    ("/users", "bob", "GET", False),
    ("/users", '"bob', "GET", False),
    ("/users", "carol", "GET", True),
    ("/users", "", "GET", False),
    ("/empty-name", "", "GET", False),          # an empty name is no user
    ("/user-then-valid", "alice", "GET", True),  # lines are tried until one grants
    ("/post-only", "alice", "POST", True),
    ("/post-only", "alice", "GET", False),      # only the first line applies to GET
    ("/post-only", "bob", "GET", True),
    ("/groups", "alice", "GET", True),
    ("/groups", "dave", "GET", True),
    ("/groups", "eve", "GET", False),
    ("/bare-user", "alice", "GET", False),      # applies, names no one
])
def test_lines_grant_or_refuse(server, path, user, method, granted):
    status, challenges, errors = attempt(server, path, user, method)
    if granted:
        assert (status, errors) == (200, "")
    else:
        assert status == 401
        assert challenges == ['Basic realm="Dalmet"']
        assert f"access to {path} failed, reason: user {user} not allowed access" in errors


@pytest.mark.parametrize("path", ["/unknown", "/capitals"])
def test_unknown_first_word_is_logged_and_refused(server, path):
    status, challenges, errors = attempt(server, path, "alice")
    assert status == 401
    assert challenges == ['Basic realm="Dalmet"']
    line = "role admin" if path == "/unknown" else "Valid-User"
    assert f'access to {path} failed, reason: unknown require directive:"{line}"' in errors
    assert f"access to {path} failed, reason: user alice not allowed access" in errors


# Declined with nobody else to decide: each server answers 500 in its own words.
DECLINED = "couldn't check access" if IS_HTTPD22 else "couldn't check authorization"


@pytest.mark.parametrize("path", [
    "/unknown-off",        # not authoritative: nothing logged either
    "/refused-off",
    "/group-then-valid",   # no group file: the group line declines before valid-user grants
])
def test_declined(server, path):
    status, challenges, errors = attempt(server, path, "alice")
    assert status == 500
    assert challenges == []
    assert DECLINED in errors
    assert "failed, reason" not in errors


@pytest.mark.skipif(not IS_HTTPD22, reason="2.4's mod_authz_user needs mod_authz_core, which "
                                           "the host module replaces")
def test_declined_group_line_left_to_the_servers_own_module(httpd):
    # 2.2's mod_authz_user then grants the valid-user line that the decline left unread.
    s = httpd(location("/group-then-valid", ["Require group admins", "Require valid-user"]),
              extra_modules=["authz_user"])
    assert attempt(s, "/group-then-valid", "alice")[0] == 200


NO_AUTHTYPE = """
<Location /no-authtype>
  AuthName "Dalmet"
  Require valid-user
</Location>
<Location /app/>
  AuthType Basic
  AuthName "Dalmet"
  MovariAuthAuthoritative Off
  Require valid-user
</Location>
<Location /app/page>
  AuthType None
</Location>
"""

# 2.4: the host module refuses before any authentication, in the 2.2 core's words.
# 2.2: this module's check-user-id hook refuses.
REFUSAL = ("mod_auth_movari2: refusing /no-authtype: require lines apply to it, but no AuthType "
           "is set for its location" if IS_HTTPD22 else
           "configuration error:  couldn't perform authentication. AuthType not set!: /no-authtype")

no_authtype = server_fixture(NO_AUTHTYPE)


@pytest.mark.parametrize("headers", [
    pytest.param([], id="no credentials"),
    pytest.param([("Authorization", basic("alice", "wrong"))], id="Basic credentials"),
    pytest.param([("X-Probe-User", "alice")], id="another module established the user",
                 marks=pytest.mark.xfail(IS_HTTPD22, strict=True, reason=(
                     "2.2's core serves the request when a check-user-id hook before this "
                     "module's answers OK without an AuthType: this module is never asked"))),
])
def test_no_authtype_is_refused(no_authtype, headers):
    mark = no_authtype.mark()
    r = no_authtype.request("/no-authtype", headers=headers)
    assert r.status == 500
    assert REFUSAL in no_authtype.error_log_since(mark)


def test_authtype_none_inside_a_declining_location_is_refused(no_authtype):
    # A wrong password is declined (MovariAuthAuthoritative Off); on 2.4 mod_authn_core would
    # then answer OK for AuthType None and valid-user would grant. 2.2 has no AuthType None:
    # "None" is a scheme that nobody handles.
    mark = no_authtype.mark()
    r = no_authtype.request("/app/page", headers=[("Authorization", basic("alice", "wrong"))])
    assert r.status == 500
    errors = no_authtype.error_log_since(mark)
    if IS_HTTPD22:
        assert "couldn't check user" in errors
    else:
        assert "AuthType not set!: /app/page" in errors


RESTARTED = """
<Location /valid>
  AuthType Basic
  AuthName "Dalmet"
  <IfModule mod_require22.c>
    Require valid-user
  </IfModule>
</Location>
"""


def _graceful_restart(s, load_host, status):
    """Rewrites the configuration, restarts gracefully and waits until the new generation
    answers a request with `status` (the old one answers until it has stopped)."""
    s.load_host = load_host
    s.write_config()
    s.graceful_restart()
    deadline = time.monotonic() + 10
    while (answer := attempt(s, "/valid", "alice"))[0] != status:
        assert time.monotonic() < deadline, f"still {answer[0]} after the restart:\n" + s.error_log()
        time.sleep(0.05)
    return answer


@pytest.mark.skipif(IS_HTTPD22, reason="2.2's core keeps require lines itself: there is no "
                                       "host module")
def test_host_module_is_looked_up_again_after_a_graceful_restart():
    s = Httpd(RESTARTED).start()
    try:
        assert attempt(s, "/valid", "alice")[0] == 200
        assert "needs mod_require22" in _graceful_restart(s, load_host=False, status=500)[2]
        _graceful_restart(s, load_host=True, status=200)
    finally:
        s.cleanup()
