"""Local accounts through the real libpam, libnss and sssd, with the workers as www-data.

Runs only inside tools/test-sssd.sh, which mounts the files of sssd_stage.py over /etc and
/var/lib/sss in a private mount namespace and starts sssd there: the service file in
/etc/pam.d is the shipped one, so the stack tested is the one an administrator installs.
pam_unix alone shows why that stack is needed: it cannot check another user's password in
a worker that may not read /etc/shadow. A stand-in domain with SSSD's naming for Active
Directory shows DOMAIN\\name and the bare name retried in the computer's domain through
nss_sss and pam_sss."""
import os
import pathlib
import pwd
import socket
import subprocess
import time

import pytest

from auth_helpers import basic, basic_location
from auth_helpers import logged as in_log  # both logs write a backslash as two
from harness import Httpd, cmake_cache, worker_user
import sssd_stage

STAGE = pathlib.Path(os.environ.get("MOVARI_SSSD_STAGE", "/nonexistent"))
SERVICE_FILE = STAGE / "pam.d" / sssd_stage.PAM_SERVICE


def _in_stage():
    try:
        # The namespace's /etc is the stage's: the tests may rewrite its service file only.
        return os.path.samefile(f"/etc/pam.d/{sssd_stage.PAM_SERVICE}", SERVICE_FILE) and \
            os.path.exists("/var/lib/sss/pipes/pam")
    except OSError:
        return False


if "MOVARI_SSSD_STAGE" in os.environ and not _in_stage():
    raise RuntimeError(f"MOVARI_SSSD_STAGE={STAGE}, but this process does not see that stage's "
                       "/etc/pam.d and sssd: run tools/test-sssd.sh")

pytestmark = pytest.mark.skipif(
    not _in_stage(),
    reason="needs tools/test-sssd.sh (as root: a private mount namespace with a test sssd "
           "and the real PAM service file)")

LOCATION = basic_location("/local")


def system_server():
    """A server on the namespace's own PAM and NSS: the wrappers every other test file
    puts in are left out."""
    s = Httpd(LOCATION)
    s.env, s.preload = {}, []
    return s


@pytest.fixture(scope="module")
def through_sssd():
    assert SERVICE_FILE.read_text() == sssd_stage.SHIPPED_SERVICE.read_text()
    s = system_server().start()
    yield s
    s.cleanup()


def attempt(server, user, password):
    """(status, access-log user, the module's error lines: failed logins and refusals)."""
    mark = server.mark()
    r = server.request("/local", headers=[("Authorization", basic(user, password))])
    logged = server.access_log_since(mark)
    lines = [e for e in server.error_entries_since(mark)
             if "failed login" in e.message or "refused by the platform" in e.message]
    assert all(e.level == "error" for e in lines), lines
    return r.status, logged[-1]["user"], [e.message for e in lines]


def refusal_line(user, reason, text, status):
    return (f"logon of {user} refused by the platform: {reason}: {text} "
            f"(PAM status {status}, PAM service {sssd_stage.PAM_SERVICE})")


def worker_uids(server):
    """The real user ids of the server's child processes."""
    uids = set()
    for status in pathlib.Path("/proc").glob("[0-9]*/status"):
        try:
            fields = dict(line.split(":", 1) for line in status.read_text().splitlines() if ":" in line)
        except OSError:
            continue
        if int(fields["PPid"]) == server.proc.pid:
            uids.add(int(fields["Uid"].split()[0]))
    return uids


def test_workers_run_as_www_data(through_sssd):
    """What the whole file is about: the logons run in processes that are not root."""
    assert worker_user() == "www-data"
    # A child is root from its fork until it gives up root, and the MPM starts children at
    # any time: only a root child that stays root is a fault.
    www_data = {pwd.getpwnam("www-data").pw_uid}
    deadline = time.monotonic() + 5
    while (uids := worker_uids(through_sssd)) != www_data and time.monotonic() < deadline:
        time.sleep(0.1)
    assert uids == www_data


@pytest.mark.parametrize("given", ["carol", "Carol Danvers"])  # the name, the full name
def test_right_password_logs_on(through_sssd, given):
    a = sssd_stage.account("carol")
    assert attempt(through_sssd, given, a.password) == (200, "carol", [])


@pytest.mark.parametrize("user, password", [
    ("carol", "not-carols-password"),
    ("carol", sssd_stage.account("dexter").password),  # another account's password
    ("nobody-such", "some-password"),  # no such account
    ("dexter", "not-dexters-password"),  # expired, but the password is checked first
    ("gina", "any-password"),  # no password in the shadow file: the target has no "nullok"
])
def test_wrong_password_is_only_a_failed_login(through_sssd, user, password):
    assert attempt(through_sssd, user, password) == (401, user, [f"failed login for {user}"])


@pytest.mark.parametrize("user", ["carol", "gina"])
def test_empty_password_is_only_a_failed_login(through_sssd, user):
    """pam_sss refuses an empty password with a status of its own (20), which is no fault of
    the set-up: an account with a password and one without are only failed logins."""
    assert attempt(through_sssd, user, "") == (401, user, [f"failed login for {user}"])


# What sssd's PAM responder answers through pam_sss for each refused state (its own texts).
@pytest.mark.parametrize("user, reason, text, status", [
    ("dexter", "account expired, disabled or locked", "User account has expired", 13),
    ("erin", "a new password is required",
     "Authentication token is no longer valid; new one required", 12),
    ("hank", "a new password is required",  # pam_unix: past its maximum age
     "Authentication token is no longer valid; new one required", 12),
])
def test_refused_account_says_why(through_sssd, user, reason, text, status):
    a = sssd_stage.account(user)
    assert attempt(through_sssd, a.name, a.password) == (
        401, user, [refusal_line(user, reason, text, status), f"failed login for {user}"])


def test_locked_password_is_a_failed_login(through_sssd):
    """A "!" before the hash (usermod --lock) is no hash of any password: pam_unix answers
    a wrong one. An account is disabled with an expiry date (usermod --expiredate 1)."""
    a = sssd_stage.account("frank")
    assert attempt(through_sssd, a.name, a.password) == (401, "frank", ["failed login for frank"])


@pytest.fixture
def unix_only(request):
    """pam_unix alone in the service file for one server, its workers in the shadow group
    when the parameter says so; the shipped file and the plain group file afterwards."""
    SERVICE_FILE.write_text(sssd_stage.UNIX_ONLY_STACK)
    group_file = STAGE / "etc" / "group"
    group_file.write_text(sssd_stage.group_text(shadow_readers=["www-data"] if request.param else []))
    s = system_server()
    try:
        yield s.start()
    finally:
        s.cleanup()
        SERVICE_FILE.write_text(sssd_stage.SHIPPED_SERVICE.read_text())
        group_file.write_text(sssd_stage.group_text())


@pytest.mark.parametrize("unix_only", [False], indirect=True)
def test_pam_unix_alone_cannot_check_passwords_for_www_data(unix_only):
    a = sssd_stage.account("carol")
    assert attempt(unix_only, a.name, a.password) == (401, "carol", [
        refusal_line("carol", "authentication information unavailable",
                     "Authentication service cannot retrieve authentication info", 9),
        "failed login for carol"])


@pytest.mark.parametrize("unix_only", [True], indirect=True)
def test_pam_unix_alone_works_only_for_workers_that_read_shadow(unix_only):
    """The other way out, which hands every worker (and any script it runs) the hashes."""
    a = sssd_stage.account("carol")
    assert attempt(unix_only, a.name, a.password) == (200, "carol", [])
    assert attempt(unix_only, a.name, "not-carols-password") == (401, "carol", ["failed login for carol"])


@pytest.fixture
def without_pam_sss():
    """The shipped stack on a server without libpam-sss: pam_sss.so hidden under /dev/null in
    the stage's mount namespace for one server (the machine's own file is untouched)."""
    module = f"{cmake_cache('NT_LOGON_PAM_MODULE_DIR')}/pam_sss.so"
    subprocess.run(["mount", "--bind", "/dev/null", module], check=True)
    s = system_server()
    try:
        yield s, module
    finally:
        s.cleanup()
        subprocess.run(["umount", module], check=True)


def test_the_shipped_stack_without_its_module_says_why(through_sssd, without_pam_sss):
    """At start-up and in configtest once, naming the line, the module and its package; at
    request time once a minute, not at every logon."""
    assert "the system logon's PAM service" not in through_sssd.error_log()   # installed: nothing to say
    s, module = without_pam_sss
    assert SERVICE_FILE.read_text() == sssd_stage.SHIPPED_SERVICE.read_text()
    warning = sssd_stage.missing_module_warning(os.path.dirname(module))
    code, out = s.check_config()
    assert code == 0 and out.count(warning) == 1, out
    s.start()
    assert s.error_log().count(warning) == 1
    a = sssd_stage.account("carol")
    assert attempt(s, a.name, a.password) == (401, "carol", [
        refusal_line("carol", "logon service or module missing", "Module is unknown", 28)
        + "; the same refusal of other logons is logged once a minute",
        "failed login for carol"])
    assert attempt(s, a.name, a.password) == (401, "carol", ["failed login for carol"])


@pytest.fixture
def shadowutils_target():
    """Debian's sssd-shadowutils as the proxy target, which sssd's proxy child reads at each
    logon; the stage's own afterwards."""
    target = STAGE / "pam.d" / sssd_stage.PROXY_TARGET
    target.write_text((STAGE / "pam.d" / sssd_stage.DEBIAN_PROXY_TARGET.name).read_text())
    try:
        yield
    finally:
        target.write_text(sssd_stage.PROXY_TARGET_STACK)


def test_nullok_target_lets_a_blank_account_in(through_sssd, shadowutils_target):
    """Why the stage's proxy target is its own: with Debian's, any password does."""
    assert attempt(through_sssd, "gina", "any-password")[0] == 200


@pytest.fixture(scope="module")
def in_domain():
    """A server whose host is in the stand-in domain: its computer's domain is corp.example,
    whose users NSS and PAM know only as corp.example\\name, through sssd."""
    socket.sethostname(sssd_stage.DOMAIN_HOSTNAME)
    s = system_server()
    try:
        yield s.start()
    finally:
        s.cleanup()
        socket.sethostname(sssd_stage.HOSTNAME)


DOMAIN_USER = f"{sssd_stage.DOMAIN}\\ivan"
# The name SSSD gives the account (its default full_name_format), whatever name logged on.
SSSD_NAME = f"ivan@{sssd_stage.DOMAIN}"


# (name given, password, status, the account name the module logs: the account's own after a
# logon, the name given after a failure)
@pytest.mark.parametrize("user, password, status, logged", [
    (DOMAIN_USER, "ivan-domain-pw", 200, SSSD_NAME),
    ("ivan", "ivan-domain-pw", 200, SSSD_NAME),  # a bare name, retried in the domain
    ("ivan", "not-ivans-password", 401, "ivan"),
    (DOMAIN_USER, "not-ivans-password", 401, DOMAIN_USER),
    ("carol", "carol-local-pw", 200, "carol"),  # the local account comes first
    # the full-name search reads the enumeration, which SSSD leaves off by default for a
    # domain: only local accounts, as on Windows
    ("Ivan Domain", "ivan-domain-pw", 401, "Ivan Domain"),
    ("Carol Danvers", "carol-local-pw", 200, "carol"),
    (f"{sssd_stage.DOMAIN}\\carol", "carol-local-pw", 401, f"{sssd_stage.DOMAIN}\\carol"),
])
def test_domain_users_through_sssd(in_domain, user, password, status, logged):
    lines = [] if status == 200 else [f"failed login for {in_log(logged)}"]
    assert attempt(in_domain, user, password) == (status, in_log(logged), lines)
