"""The Windows step of the authentication hook, over PAM and NSS (Debian's wrappers): local
and domain accounts, the retry in the computer's domain, full-name logins, the login cache,
the user file's spelling and the security message in the event log."""
import re

import pytest

from auth_helpers import (attempt, basic, basic_location, basic_locations, htpasswd_line, logged, messages,
                          needs_account_database, needs_logon_refusal, needs_windows_logon)
from harness import Account, server_fixture

DOMAIN = "corp.example"
ACCOUNTS = [
    Account("alice", "alice-pw", "Alice Liddell"),
    Account("bob", "bob-pw", "Bob Builder", domain=DOMAIN),
    Account("jsmith", "js-pw", "John Smith"),
    Account("Grace", "grace-pw", aliases=("GRACE",)),   # one account, as NSS answers both spellings
    Account("dave", "dave-pw"),
    Account("lumoradmin", "windows-pw"),
    Account("denied", "denied-pw"),
]

CONFIG = basic_locations([
    ("/win", ""),
    ("/file", "MovariAuthUserFile {root}/users"),
    ("/admin", "MovariAuthUseAuthFile Off\n  MovariADLumoraAdmin On\n  MovariAuthUserFile {root}/users"),
])

USERS = (htpasswd_line("dave", "file-pw", "-s")       # differs from the Windows password
         + htpasswd_line("GRACE", "unused", "-s")     # the file spells this account GRACE
         + htpasswd_line("lumoradmin", "file-pw", "-s"))

server = server_fixture(CONFIG, accounts=ACCOUNTS, hostname=f"web01.{DOMAIN}", files={"users": USERS})


@pytest.mark.parametrize("path, user, password, account", [
    ("/win", "alice", "alice-pw", "alice"),                      # this computer's account
    ("/win", f"{DOMAIN}\\bob", "bob-pw", f"{DOMAIN}\\bob"),      # one attempt, in the domain named
    ("/win", "bob", "bob-pw", f"{DOMAIN}\\bob"),                 # retried in the computer's domain
    ("/win", "John Smith", "js-pw", "jsmith"),                   # a local account's full name
    ("/win", "john smith", "js-pw", "jsmith"),
    ("/win", ".\\alice", "alice-pw", "alice"),                   # "." is this computer
    ("/win", "GRACE", "grace-pw", "Grace"),                      # another name: the account's own
    ("/file", "dave", "dave-pw", "dave"),                        # the user file's mismatch, then Windows
    ("/file", "Grace", "grace-pw", "GRACE"),                     # respelled as the user file writes it
    ("/admin", "lumoradmin", "windows-pw", "lumoradmin"),        # sent to Windows like anyone
])
@needs_windows_logon
def test_windows_logons(server, path, user, password, account):
    r, log, errors = attempt(server, path, basic(user, password))
    assert r.status == 200, errors
    assert r.probe()["user"] == account
    assert f"succeeded {logged(account)}" in messages(errors)  # every user logs on once here: no cache hit
    if user == "dave":
        assert errors.index("Password Mismatch") < errors.index("succeeded dave")
    assert password not in errors


@needs_logon_refusal
@pytest.mark.parametrize("user, password", [
    ("alice", "wrong"),
    ("alice", ""),                  # no empty passwords for network logons
    (f"{DOMAIN}\\alice", "alice-pw"),   # the domain has no such account: one attempt only
    ("Alice", "alice-pw"),          # the account database is exact
    ("nobody", "x"),
    ("John", "js-pw"),              # a full name matches whole or not at all
    ("alice\u00e9", "alice-pw"),
])
def test_refused_logons(server, user, password):
    r, log, errors = attempt(server, "/win", basic(user.encode(), password))
    assert r.status == 401
    assert "failed login for" in errors
    assert r.header_values("WWW-Authenticate") == ['Basic realm="Dalmet"']


@needs_windows_logon
def test_a_logon_is_remembered_for_a_minute(httpd):
    s = httpd(basic_location("/win"), accounts=[Account("carol", "old-pw")])
    r, _, errors = attempt(s, "/win", basic("carol", "old-pw"))
    assert r.status == 200 and "succeeded carol" in errors
    # The account's password changes; the cache still knows the old one, without a logon.
    (s.root / "accounts" / "passdb").write_text("carol:new-pw:mod_auth_movari2\n")
    r, log, errors = attempt(s, "/win", basic("carol", "old-pw"))
    assert r.status == 200 and log["user"] == "carol"
    assert errors == ""
    # Another password is not in the cache: a logon decides.
    r, _, errors = attempt(s, "/win", basic("carol", "new-pw"))
    assert r.status == 200 and "succeeded carol" in errors
    r, _, errors = attempt(s, "/win", basic("carol", "wrong"))
    assert r.status == 401


@needs_account_database
def test_no_domain_search_once_set_holds_for_every_location(httpd):
    body = basic_location("/win") + basic_location("/nods", "MovariNoDomainSearch On")
    s = httpd(body, accounts=[Account("bob", "bob-pw", domain=DOMAIN), Account("alice", "alice-pw")],
              hostname=f"web01.{DOMAIN}")
    r, _, _ = attempt(s, "/nods", basic("alice", "alice-pw"))   # switches the retry off, for good
    assert r.status == 200
    r, _, errors = attempt(s, "/win", basic("bob", "bob-pw"))
    assert r.status == 401 and "failed login for bob" in errors
    r, _, _ = attempt(s, "/win", basic(f"{DOMAIN}\\bob", "bob-pw"))   # a named domain is still tried
    assert r.status == 200


SECURITY_MESSAGE = ("Windows Security Error: Local user SYSTEM has no privileges in the domain controller to "
                    "access Network functions.\nPlease enable \"Pre-Windows 2000 Compatible Access\" to Everyone "
                    "in the domain controller and reboot it.\n")


# A daemon's working directory is "/": the event log's folder is the server's root whatever
# the working directory is.
@needs_account_database
@pytest.mark.parametrize("cwd", [None, "/"], ids=["in the server root", "in /, after a graceful restart"])
def test_a_refused_lookup_writes_the_security_message_once(httpd_config, cwd):
    s = httpd_config(basic_location("/win"), accounts=ACCOUNTS, refused=["denied"], cwd=cwd)
    admin = s.worker_dir("Admin")
    s.start()
    if cwd is not None:
        s.graceful_restart()  # the module is loaded anew: it is told the root again
    for _ in range(3):
        r, _, _ = attempt(s, "/win", basic("denied", "denied-pw"))
    log = (admin / "at_log.wri").read_text()
    stamp = r"\[(Sun|Mon|Tue|Wed|Thu|Fri|Sat) [A-Z][a-z]{2} [0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]\]"
    assert re.fullmatch(stamp + re.escape(SECURITY_MESSAGE), log), log


@needs_account_database
def test_without_an_admin_folder_the_security_message_is_dropped(httpd):
    s = httpd(basic_location("/win"), accounts=ACCOUNTS, refused=["denied"])
    r, _, _ = attempt(s, "/win", basic("denied", "denied-pw"))
    assert r.status in (200, 401)
    assert not (s.root / "Admin").exists()  # the event log never creates its folder
