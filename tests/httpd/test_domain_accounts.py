"""Domain users of a real Active Directory domain (a Samba DC, CORP / corp.example) logging on
through winbind on a member server: pam_winbind in the module's PAM service and
libnss_winbind through the NSS wrapper, nothing of the machine's own /etc. The domain comes
from tools/samba-domain.sh, which runs these tests as root in a mount namespace where the
winbindd of a member joined to the DC (WEB01, in namespaces of its own) answers at
/run/samba/winbindd; elsewhere they skip."""
import contextlib
import json
import os
import signal
import socket
import subprocess
import tempfile
import time

import pytest

from accounts import PAM_SERVICE  # noqa: E402  (on the path through harness)
from auth_helpers import basic, basic_location, failed_logins, logged, refusals
from harness import IS_HTTPD22, server_fixture


# Where winbind's clients find winbindd (compiled into libwbclient and libnss_winbind).
SOCKETS = "/run/samba/winbindd"


def _domain():
    path = os.environ.get("MOVARI_DOMAIN")
    if not path:
        pytest.skip("no test domain: run through tools/samba-domain.sh (as root), as tools/test.sh does",
                    allow_module_level=True)
    if not os.path.exists(f"{SOCKETS}/pipe"):
        # The domain stage asked for these tests: they fail rather than pass unrun.
        raise RuntimeError(f"MOVARI_DOMAIN is set but no winbindd answers at {SOCKETS}")
    with open(path, encoding="utf-8") as f:
        return json.load(f)


DOMAIN = _domain()
NETBIOS = DOMAIN["domain"]          # CORP
DNS_DOMAIN = DOMAIN["realm"].lower()  # corp.example
PASSWORDS = DOMAIN["users"]


def qualified(user):
    return f"{NETBIOS}\\{user}"


def locations():
    return (basic_location("/win")
            + basic_location("/alice-only", require=f"Require user {qualified('alice')}")
            + basic_location("/bare-alice", require="Require user alice")
            + basic_location("/editors", "MovariAuthGroupFile {root}/groups", require="Require group editors"))


GROUPS = f"editors: {qualified('alice')}\n"


# The host's DNS name is in the domain; the computer's domain is what winbind answers.
server = server_fixture(locations(), winbind=True, hostname=f"web01.{DNS_DOMAIN}", files={"groups": GROUPS})


def logon(server, path, user, password):
    mark = server.mark()
    r = server.request(path, headers=[("Authorization", basic(user, password))])
    return r, server.error_entries_since(mark)


@pytest.mark.parametrize("user", [
    qualified("alice"),                    # the domain named: one attempt there
    "alice",                               # no local alice: retried in the computer's domain, CORP
    f"{NETBIOS.lower()}\\alice",           # the domain's name in any letter case
])
def test_domain_user_logs_on_with_the_domain_password(server, user):
    r, entries = logon(server, "/win", user, PASSWORDS["alice"])
    assert r.status == 200, entries
    assert r.probe()["user"] == qualified("alice")  # the account's own name, as winbind gives it
    assert refusals(entries) == [], entries


@pytest.mark.parametrize("user", [qualified("alice"), "alice", qualified("nosuchuser"), "nosuchuser"])
def test_wrong_password_is_refused_as_a_failed_login(server, user):
    r, entries = logon(server, "/win", user, "Not-Alices-Pw-1")
    assert r.status == 401
    assert r.header_values("WWW-Authenticate") == ['Basic realm="Dalmet"']
    assert len(failed_logins(entries, user)) == 1, entries
    assert refusals(entries) == [], entries  # a wrong password says only that


@pytest.mark.parametrize("user, reason", [
    ("carol", "account expired, disabled or locked"),   # disabled in the domain
    ("dave", "a new password is required"),             # must change his password first
    # Her password has expired: pam_winbind answers that as for dave (PAM_NEW_AUTHTOK_REQD
    # from its account step), where Windows would say the password has expired.
    ("erin", "a new password is required"),
])
@pytest.mark.parametrize("spelled", ["qualified", "bare"])
def test_platform_refusals_reach_the_error_log(server, user, reason, spelled):
    assert user in (DOMAIN["disabled"], DOMAIN["must_change"], DOMAIN["expired"])
    name = qualified(user) if spelled == "qualified" else user
    r, entries = logon(server, "/win", name, PASSWORDS[user])
    assert r.status == 401
    assert len(failed_logins(entries, name)) == 1, entries
    found = refusals(entries)
    assert len(found) == 1, entries
    line = found[0]
    assert line.level == "error"
    assert line.message.startswith(f"logon of {logged(name)} refused by the platform: {reason}: "), line
    assert line.message.endswith(f", PAM service {PAM_SERVICE})"), line
    assert PASSWORDS[user] not in line.message


def in_error_log(name):
    """A name (str or bytes) as the error log writes it: a backslash doubled, a byte outside
    printable ASCII as \\xhh."""
    data = name if isinstance(name, bytes) else name.encode()
    return "".join("\\\\" if b == 0x5C else chr(b) if 0x20 <= b < 0x7F else f"\\x{b:02x}" for b in data)


def failed_login_lines(entries):
    return [e.message for e in entries if e.message.startswith("failed login for ")]


def listed_accounts(server):
    """The password database's enumeration as the server's workers see it: getent through
    the same NSS wrapper and winbind, one passwd line each."""
    env = dict(os.environ, **server.env, LD_PRELOAD=":".join(server.preload))
    out = subprocess.run(["getent", "passwd"], env=env, capture_output=True, check=True).stdout
    return out.decode("utf-8").splitlines()


def test_full_name_search_lists_this_computers_accounts_only(server):
    # As on a Windows member, whose search lists this computer's accounts only: winbind
    # lists the domain's users (the member enumerates them), josé with his full name once
    # he has logged on through it (Samba 4.17 fills it from its logon cache), yet his full
    # name finds no account.
    user = qualified(DOMAIN["non_ascii"])
    password = PASSWORDS[DOMAIN["non_ascii"]]
    r, _ = logon(server, "/win", user, password)
    assert r.status == 200
    full_name = DOMAIN["full_names"][DOMAIN["non_ascii"]]
    assert any(line.startswith(f"{user}:") and line.split(":")[4] == full_name
               for line in listed_accounts(server))
    for typed in (full_name, full_name.lower()):
        r, entries = logon(server, "/win", typed, password)
        assert r.status == 401
        assert failed_login_lines(entries) == [f"failed login for {in_error_log(typed)}"], entries
        assert refusals(entries) == [], entries


@pytest.mark.parametrize("user, account", [
    ("CORP\\josé", "CORP\\josé"),
    ("CORP\\JOSÉ", "CORP\\josé"),  # letter case ignored beyond ASCII too; the own name back
    ("josé", "CORP\\josé"),  # no local josé: retried in the computer's domain
])
def test_non_ascii_domain_user_logs_on(server, user, account):
    r, entries = logon(server, "/win", user, PASSWORDS["josé"])
    assert r.status == 200, entries
    assert r.probe()["user"] == account
    assert refusals(entries) == [], entries


def test_name_that_is_not_utf8_is_a_failed_login(server):
    # josé's name in Latin-1 is no UTF-8: the logon asks nothing and fails as a wrong
    # password does (Windows would read the bytes in its ANSI code page instead).
    user = "CORP\\josé".encode("latin-1")
    r, entries = logon(server, "/win", user, PASSWORDS["josé"])
    assert r.status == 401
    assert failed_login_lines(entries) == [f"failed login for {in_error_log(user)}"], entries
    assert refusals(entries) == [], entries


def test_locked_out_account_is_refused_as_locked(server):
    # gina is locked out after a few wrong passwords (her own password settings in the
    # domain); pam_winbind then answers PAM_MAXTRIES, her own password included, which the
    # error log gives as a locked account, as Windows' error 1909. Both servers' runs share
    # one domain: in the second she is locked from the first attempt on.
    user = qualified(DOMAIN["locked"])
    locked = (f"logon of {logged(user)} refused by the platform: account expired, disabled or locked: "
              "Have exhausted maximum number of retries for service "
              f"(PAM status 11, PAM service {PAM_SERVICE})")
    seen = []
    for attempt in range(DOMAIN["lockout_threshold"]):
        r, entries = logon(server, "/win", user, f"Not-Ginas-Pw-{attempt}")
        assert r.status == 401
        assert len(failed_logins(entries, user)) == 1, entries
        seen.append([e.message for e in refusals(entries)])
    # Wrong passwords are only failed logins until the lockout, and every attempt after it
    # is refused as locked.
    first_locked = seen.index([locked]) if [locked] in seen else len(seen)
    assert seen == [[]] * first_locked + [[locked]] * (len(seen) - first_locked), seen
    r, entries = logon(server, "/win", user, PASSWORDS[DOMAIN["locked"]])
    assert r.status == 401
    assert len(failed_logins(entries, user)) == 1, entries
    found = refusals(entries)
    assert [e.message for e in found] == [locked], entries
    assert found[0].level == "error"


@contextlib.contextmanager
def winbind_unreachable(stopped=False):
    """winbindd out of reach for new connections: an empty folder over its socket folder, or
    with `stopped` one holding the socket a stopped winbindd leaves behind. The mount is this
    test run's own (tools/samba-domain.sh runs it in a mount namespace)."""
    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o755)
        if stopped:
            with socket.socket(socket.AF_UNIX) as left:
                left.bind(os.path.join(folder, "pipe"))
        subprocess.run(["mount", "--bind", folder, SOCKETS], check=True)
        try:
            yield
        finally:
            subprocess.run(["umount", SOCKETS], check=True)


def test_winbind_down_at_the_first_logon_is_asked_again(httpd):
    # The server's first logon finds winbindd stopped: the computer's domain is unknown for
    # now, not the DNS domain for good. Once winbindd is back, a later logon asks again
    # (a few seconds after the failure) and a bare name is retried in CORP.
    s = httpd(basic_location("/win"), winbind=True, hostname=f"web01.{DNS_DOMAIN}")
    with winbind_unreachable(stopped=True):
        r, entries = logon(s, "/win", "alice", PASSWORDS["alice"])
        assert r.status == 401
        assert refusals(entries) and "authentication information unavailable" in refusals(entries)[0].message
    deadline = time.monotonic() + 20
    while True:
        r, entries = logon(s, "/win", "alice", PASSWORDS["alice"])
        if r.status == 200 or time.monotonic() > deadline:
            break
        time.sleep(0.5)
    assert r.status == 200, entries
    assert r.probe()["user"] == qualified("alice")


def test_login_cache_spares_the_second_logon(httpd):
    # A server of its own, so that no other test's logon is in its cache.
    s = httpd(basic_location("/win", "MovariAuthDebug On"), winbind=True, hostname=f"web01.{DNS_DOMAIN}")
    user, password = qualified("alice"), PASSWORDS["alice"]
    r, entries = logon(s, "/win", user, password)
    assert r.status == 200
    assert any(e.message == f"succeeded {logged(user)}" for e in entries), entries
    with winbind_unreachable():
        # The same name and password: answered from the cache, winbind not asked.
        r, entries = logon(s, "/win", user, password)
        assert r.status == 200 and r.probe()["user"] == user, entries
        assert not any(e.message.startswith("succeeded") for e in entries), entries
        assert refusals(entries) == [], entries
        # Another password needs the domain, which cannot be reached: the error log says so.
        r, entries = logon(s, "/win", user, "Not-Alices-Pw-2")
        assert r.status == 401
        found = refusals(entries)
        assert len(found) == 1, entries
        assert found[0].message.startswith(
            f"logon of {logged(user)} refused by the platform: authentication information unavailable: "), found
    r, _ = logon(s, "/win", user, password)
    assert r.status == 200


@pytest.mark.parametrize("path, user, status", [
    ("/alice-only", "alice", 200),           # resolved to CORP\alice, as Require user names her
    ("/alice-only", qualified("alice"), 200),
    ("/alice-only", "corp\\ALICE", 200),     # resolved to the account's own spelling
    ("/bare-alice", "alice", 401),           # "alice" names no account of this computer
    ("/editors", "alice", 200),              # the group file lists CORP\alice
    ("/editors", qualified("bob"), 401),
])
def test_resolved_names_are_what_require_lines_see(server, path, user, status):
    r, entries = logon(server, path, user, PASSWORDS[user.rpartition("\\")[2].lower()])
    assert r.status == status, entries


# Spellings that winbind logs alice on under, with alice's password: the request's user is
# the account's own name, as winbind gives it by uid, or the logon is refused. Names with
# white space at either end are refused before any logon.
@pytest.mark.parametrize("user, status", [
    (f"{DNS_DOMAIN.upper()}\\alice", 200),   # the domain's DNS name
    (f"{DNS_DOMAIN}\\alice", 200),
    (f"{NETBIOS.lower()}\\ALICE", 200),
    (f"alice@{DNS_DOMAIN.upper()}", 200),   # a principal name: the member's NSS knows it too
    (f"alice@{DNS_DOMAIN}", 200),
    (f"{qualified('alice')} ", 401),
    (f" {qualified('alice')}", 401),
    (f"{NETBIOS}\\ alice", 401),
    (f"{NETBIOS} \\alice", 401),
])
def test_other_spellings_log_on_as_the_accounts_own_name_or_not_at_all(server, user, status):
    r, entries = logon(server, "/win", user, PASSWORDS["alice"])
    assert r.status == status, entries
    if status == 200:
        assert r.probe()["user"] == qualified("alice")
    else:
        assert len(failed_logins(entries, user)) == 1, entries
    # winbind answers a name looked up in a new spelling in that spelling from then on, by
    # uid too: it still names alice's account by its own name.
    uid = subprocess.run(["wbinfo", "-i", qualified("alice")], capture_output=True, text=True,
                         check=True).stdout.split(":")[2]
    entry = subprocess.run(["wbinfo", f"--uid-info={uid}"], capture_output=True, text=True, check=True).stdout
    assert entry.startswith(qualified("alice") + ":"), entry


GUARDED = ('''<Location /guarded>
  <RequireAll>
    Require all granted
    Require not expr "%{REMOTE_USER} =~ /^CORP.bob$/"
  </RequireAll>
</Location>
''' + basic_location("/guarded/win"))


@pytest.mark.skipif(IS_HTTPD22, reason="2.4's Require expr: 2.2 has no mod_authz_core")
@pytest.mark.parametrize("user, password, answer", [
    ("bob", "bob", "denied"),                     # CORP\bob, retried in the computer's domain
    (qualified("bob"), "bob", "denied"),
    (f"{DNS_DOMAIN}\\bob", "bob", "denied"),
    (f"{NETBIOS.lower()}\\BOB", "bob", "denied"),
    (f"bob@{DNS_DOMAIN}", "bob", "denied"),
    (f"{qualified('bob')} ", "bob", "refused"),
    ("alice", "alice", "admitted"),
])
def test_an_expression_on_the_user_sees_the_accounts_own_name(httpd, user, password, answer):
    s = httpd(GUARDED, extra_modules=["authz_core", "authz_host"], winbind=True,
              hostname=f"web01.{DNS_DOMAIN}")
    r, entries = logon(s, "/guarded/win", user, PASSWORDS[password])
    assert r.status == (200 if answer == "admitted" else 401), entries
    denials = [e for e in entries if e.message.startswith(f"AH01631: user {logged(qualified('bob'))}: ")]
    assert len(denials) == (answer == "denied"), entries
    assert len(failed_logins(entries, user)) == (answer == "refused"), entries


def dc_processes():
    """Every process of the DC (samba, its smbd and winbindd): those of the PID namespace that
    tools/samba-domain.sh started it in, but the namespace's first, which only holds it."""
    holder = DOMAIN["dc_namespaces"]
    namespace = os.readlink(f"/proc/{holder}/ns/pid_for_children")
    first = int(open(f"/proc/{holder}/task/{holder}/children").read().split()[0])
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) != first:
            with contextlib.suppress(OSError):
                if os.readlink(f"/proc/{entry}/ns/pid") == namespace:
                    found.append(int(entry))
    assert found, "no process of the DC found"
    return found


@contextlib.contextmanager
def dc_frozen():
    """The DC stopped (SIGSTOP), not gone: its connections stay open and its ports take new
    ones, but nothing answers; continued (SIGCONT) afterwards."""
    stopped = dc_processes()
    for pid in stopped:
        os.kill(pid, signal.SIGSTOP)
    try:
        yield
    finally:
        for pid in stopped:
            os.kill(pid, signal.SIGCONT)


def test_frozen_dc_holds_a_logon_until_winbinds_timeout(httpd):
    # A DC that stops answering holds the logon until winbindd gives up on the request
    # (`winbind request timeout`, 2 s on the test member); the logon is then refused as
    # information unavailable, and works again once the DC answers.
    s = httpd(basic_location("/win"), winbind=True, hostname=f"web01.{DNS_DOMAIN}")
    user = qualified("bob")
    # A first attempt finds bob (so the frozen one asks the DC only for the logon itself).
    r, _ = logon(s, "/win", user, "Not-Bobs-Pw-1")
    assert r.status == 401
    unavailable = f"logon of {logged(user)} refused by the platform: authentication information unavailable: "
    with dc_frozen():
        r, entries = logon(s, "/win", user, "Not-Bobs-Pw-2")
        assert r.status == 401
        assert [e.message[:len(unavailable)] for e in refusals(entries)] == [unavailable], entries
    deadline = time.monotonic() + 30
    while True:
        r, entries = logon(s, "/win", user, PASSWORDS["bob"])
        if r.status == 200 or time.monotonic() > deadline:
            break
        time.sleep(0.5)
    assert r.status == 200, entries
    assert r.probe()["user"] == user
