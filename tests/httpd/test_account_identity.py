"""Which account a Windows logon (here PAM and NSS, through Debian's wrappers) established:
the administrator is judged by its account, not by the name typed, wherever the user file
alone decides for it; and the user file's spelling of an account is taken only when the
platform says both spellings are one account (on Linux, "grace" and "GRACE" are two)."""
import pytest

from auth_helpers import (attempt, basic, basic_location, basic_locations, htpasswd_line, logged, messages,
                          needs_account_database, needs_windows_logon)
from harness import Account, server_fixture

ACCOUNTS = [
    # The administrator, also known to NSS (same uid) as LumorAdmin.
    Account("lumoradmin", "windows-pw", "Lumora Administrator", aliases=("LumorAdmin",)),
    Account("LUMORADMIN", "upper-pw"),        # another Linux account
    Account("grace", "grace-pw"),
    Account("GRACE", "GRACE-pw"),             # another account than grace
    Account("hank", "hank-pw", aliases=("HANK",)),   # one account, two names
]

USERS = (htpasswd_line("lumoradmin", "file-pw", "-s")
         + htpasswd_line("GRACE", "file-pw", "-s")
         + htpasswd_line("HANK", "file-pw", "-s"))
GROUPS = "admins: GRACE HANK\n"

FILES = "MovariAuthUserFile {root}/users\n  MovariAuthGroupFile {root}/groups"
CONFIG = basic_locations([
    ("/file-only", "MovariAuthUseAuthFile Off\n" + FILES),
    ("/file-only-not-authoritative", "MovariAuthUseAuthFile Off\nMovariAuthAuthoritative Off\n" + FILES),
    ("/windows-admin", "MovariAuthUseAuthFile Off\nMovariADLumoraAdmin On\n" + FILES),
    ("/valid", FILES),
]) + basic_location("/admins", FILES, require="Require group admins")

server = server_fixture(CONFIG, accounts=ACCOUNTS, files={"users": USERS, "groups": GROUPS})

CHALLENGE = ['Basic realm="Dalmet"']


@needs_account_database
@pytest.mark.parametrize("path", ["/file-only", "/file-only-not-authoritative"])
@pytest.mark.parametrize("user", [
    ".\\lumoradmin",          # "." is this computer
    "Lumora Administrator",   # its full name
    "lumora administrator",
    "LumorAdmin",             # a name NSS gives the same account
    "lumoradmin",             # by its own name: the user file's password differs
])
def test_the_administrators_windows_password_admits_it_by_no_name_where_the_file_decides(server, path, user):
    r, _, errors = attempt(server, path, basic(user, "windows-pw"))
    assert r.status == 401, errors   # whatever MovariAuthAuthoritative says
    assert r.header_values("WWW-Authenticate") == CHALLENGE
    if user == "lumoradmin":
        assert "Password Mismatch" in errors
    else:
        assert f"failed login for {logged(user)}" in messages(errors)
    assert "succeeded" not in errors


@needs_account_database
@pytest.mark.parametrize("path, user, password, account", [
    ("/file-only", "lumoradmin", "file-pw", "lumoradmin"),                 # the user file still admits it
    ("/file-only-not-authoritative", "lumoradmin", "file-pw", "lumoradmin"),
    ("/file-only", "LUMORADMIN", "upper-pw", "LUMORADMIN"),                # another account, not respelled
    ("/windows-admin", "lumoradmin", "windows-pw", "lumoradmin"),          # where Windows is to log it on
    ("/windows-admin", ".\\lumoradmin", "windows-pw", "lumoradmin"),
    ("/windows-admin", "lumora administrator", "windows-pw", "lumoradmin"),
    ("/windows-admin", "LumorAdmin", "windows-pw", "lumoradmin"),          # respelled: one account
])
def test_admitted_administrator_spellings(server, path, user, password, account):
    r, log, errors = attempt(server, path, basic(user, password))
    assert r.status == 200, errors
    assert r.probe()["user"] == log["user"] == account


@needs_windows_logon
@pytest.mark.parametrize("user", ["lumoradmin", ".\\lumoradmin", "LumorAdmin"])
def test_a_remembered_windows_logon_does_not_admit_the_administrator_where_the_file_decides(server, user):
    r, _, _ = attempt(server, "/windows-admin", basic(user, "windows-pw"))
    assert r.status == 200
    r, _, errors = attempt(server, "/file-only", basic(user, "windows-pw"))
    assert r.status == 401, errors
    assert r.header_values("WWW-Authenticate") == CHALLENGE
    # The login is still remembered for the locations where Windows decides.
    r, log, errors = attempt(server, "/windows-admin", basic(user, "windows-pw"))
    assert r.status == 200 and log["user"] == "lumoradmin"
    assert errors == ""


@needs_account_database
@pytest.mark.parametrize("path, user, password, status, account", [
    ("/valid", "grace", "grace-pw", 200, "grace"),     # the file's GRACE is another account
    ("/admins", "grace", "grace-pw", 401, None),
    ("/admins", "GRACE", "GRACE-pw", 200, "GRACE"),    # the user file's mismatch, then GRACE's own logon
    ("/admins", "GRACE", "file-pw", 200, "GRACE"),
    ("/valid", "hank", "hank-pw", 200, "HANK"),        # NSS gives hank and HANK one uid: respelled
    ("/admins", "hank", "hank-pw", 200, "HANK"),
])
def test_the_user_files_spelling_only_for_the_same_account(server, path, user, password, status, account):
    # The second time the login cache may answer: it keeps the account as first established.
    for _ in range(2):
        r, log, errors = attempt(server, path, basic(user, password))
        assert r.status == status, errors
        if account is None:
            assert r.header_values("WWW-Authenticate") == CHALLENGE
            assert f"access to {path} failed, reason: user {user} not allowed access" in errors
        else:
            assert r.probe()["user"] == log["user"] == account


@needs_account_database
def test_a_remembered_logon_takes_each_locations_spelling(httpd):
    # The user file of /spelled spells hank's account HANK; /hank wants hank by that name.
    s = httpd(basic_location("/spelled", "MovariAuthUserFile {root}/users")
              + basic_location("/hank", require="Require user hank"),
              accounts=[Account("hank", "hank-pw", aliases=("HANK",))],
              files={"users": htpasswd_line("HANK", "file-pw", "-s")})
    for path, account, logged_on in [("/spelled", "HANK", True), ("/hank", "hank", False),
                                     ("/spelled", "HANK", False)]:
        r, log, errors = attempt(s, path, basic("hank", "hank-pw"))
        assert r.status == 200, errors
        assert log["user"] == account
        assert ("succeeded" in errors) == logged_on  # after the first, the login cache answers
