"""MovariAuthSystemLogon Off: Basic passwords are checked against the user file alone, with no
system logon (PAM on Linux) and no login cache; public users, the cookie, the request-line
suffix, sign-on tokens and the require lines work as with it on."""
import pytest

from auth_helpers import attempt, b64, basic, basic_location, htpasswd_line, logged, messages, needs_logon_refusal
from harness import Account, register_secret, server_fixture
from sign_on_tokens import md5_token, steady

DOMAIN = "corp.example"
SECRET = register_secret("sign-on-secret")
FILES = f"""MovariAuthUserFile {{root}}/users
MovariAuthPublicFile {{root}}/public
MovariAuthSharedSecret {SECRET}
"""
CONFIG = (basic_location("/on", FILES)
          + basic_location("/off", FILES + "MovariAuthSystemLogon Off")
          + basic_location("/off-alice", FILES + "MovariAuthSystemLogon Off", require="Require user alice")
          # Without the user file for everyone, only lumoradmin keeps a way in.
          + basic_location("/off-file-off", FILES + "MovariAuthSystemLogon Off\nMovariAuthUseAuthFile Off"))
# alice is in the user file, and a PAM account with another password; carol and the domain's
# bob are PAM accounts only.
ACCOUNTS = [Account("alice", "alice-pam-pw"), Account("carol", "carol-pw"), Account("bob", "bob-pw", domain=DOMAIN)]
FILES_ON_DISK = {"users": htpasswd_line("alice", "alice-pw") + htpasswd_line("lumoradmin", "admin-pw"),
                 "public": "guest\n"}


def server_options():
    return dict(accounts=ACCOUNTS, hostname=f"web01.{DOMAIN}", files=FILES_ON_DISK)


server = server_fixture(CONFIG, **server_options())


# The rows that only the system logon admits under /on need one that checks passwords.
logon = dict(marks=needs_logon_refusal)


@pytest.mark.parametrize("user, password, off", [
    ("alice", "alice-pw", 200),             # the user file
    pytest.param("alice", "alice-pam-pw", 401, **logon),  # the file's hash refuses it; only PAM would take it
    pytest.param("carol", "carol-pw", 401, **logon),      # a PAM account the file does not list
    pytest.param("bob", "bob-pw", 401, **logon),          # a domain account, found by the retry in the domain
    pytest.param(f"{DOMAIN}\\bob", "bob-pw", 401, **logon),  # and named with its domain
    ("guest", "any-pw", 200),               # public: no password checked
])
def test_off_checks_passwords_against_the_user_file_alone(server, user, password, off):
    r, _, errors = attempt(server, "/off", basic(user, password))
    assert r.status == off, errors
    assert not any(m.startswith(("succeeded", "logon of")) for m in messages(errors)), errors
    if off == 401:
        assert f"failed login for {logged(user)}" in messages(errors)
    # With the system logon on (the default), every one of them gets in.
    r, _, _ = attempt(server, "/on", basic(user, password))
    assert r.status == 200


@pytest.mark.parametrize("path, user, password, status", [
    ("/off-alice", "alice", "alice-pw", 200),
    ("/off-alice", "guest", "any-pw", 401),            # public, but not named by the line
    ("/off-file-off", "lumoradmin", "admin-pw", 200),  # the administrator keeps the user file
    ("/off-file-off", "alice", "alice-pw", 401),       # everyone else is left no check
])
def test_require_lines_and_the_user_file_switch_apply_as_before(server, path, user, password, status):
    r, _, errors = attempt(server, path, basic(user, password))
    assert r.status == status, errors


@pytest.mark.parametrize("how", ["cookie", "suffix", "token"])
def test_public_users_and_sign_on_tokens_get_in_as_before(server, how):
    if how == "cookie":
        r = server.request("/off", headers=[("Cookie", "lmuser=guest")])
    elif how == "suffix":
        r = server.request(request_line="GET /off/page$guest HTTP/1.1")
    else:
        r = steady(lambda now: server.request(
            "/off", headers=[("Authorization", "MLSO " + b64("alice") + ":" + md5_token(SECRET, now))]))
    assert r.status == 200
    assert r.probe()["user"] == ("alice" if how == "token" else "guest")


@needs_logon_refusal
def test_a_login_cached_under_on_does_not_pass_under_off(httpd):
    s = httpd(CONFIG, **server_options())  # a fresh process: an empty login cache
    credentials = basic("carol", "carol-pw")
    r, _, errors = attempt(s, "/on", credentials)
    assert r.status == 200 and "succeeded carol" in messages(errors)
    r, _, errors = attempt(s, "/off", credentials)
    assert r.status == 401 and "failed login for carol" in messages(errors)
    # The login is cached all the same: /on lets it in again without a logon.
    r, _, errors = attempt(s, "/on", credentials)
    assert r.status == 200 and "succeeded carol" not in messages(errors)
