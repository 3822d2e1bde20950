"""A logon that the platform refuses for more than a wrong password: the error log gives
PAM's own reason and the service, so that a broken service stack shows as what it is; a
wrong password still shows only as a failed login."""
import pytest

from auth_helpers import basic, basic_location, failed_logins, needs_account_database, refusals
from harness import BUILD, Account, Httpd, server_fixture
from accounts import PAM_SERVICE, pam_check_module_in  # noqa: E402  (on the path through harness)

# The refusal comes from a test NSS module of the Linux account library.
pytestmark = needs_account_database

ACCOUNTS = [Account("alice", "alice-pw", "Alice Liddell")]
# A stack line naming a module this machine lacks, as pam_sss.so without SSSD.
MISSING_MODULE = "/nonexistent/pam_movari_missing.so"

# Every logon through the working stack, and through one whose stack also names a missing
# module; pam_wrapper copies a service's stack once a process, so each has its own server.
working = server_fixture(basic_location("/win"), accounts=ACCOUNTS)


broken = server_fixture(basic_location("/win"), accounts=ACCOUNTS, pam_check=MISSING_MODULE)


REPEATS = "; the same refusal of other logons is logged once a minute"


def attempt(server, password):
    """One Basic request as alice: the error-log entries it left, after checking that it was
    refused with one failed login, the platform's reasons before it."""
    mark = server.mark()
    r = server.request("/win", headers=[("Authorization", basic("alice", password))])
    entries = server.error_entries_since(mark)
    assert r.status == 401
    failed = failed_logins(entries, "alice")
    assert len(failed) == 1 and failed[0].level == "error", entries
    assert all(entries.index(line) < entries.index(failed[0]) for line in refusals(entries))
    return entries


def test_a_wrong_password_is_only_a_failed_login(working):
    assert refusals(attempt(working, "not-alices-pw")) == []


def test_a_missing_module_is_named_once_a_minute(broken):
    """Every logon through the broken stack is refused alike, the right password too: the
    first names PAM's reason; the next ones within the minute are only failed logins."""
    found = refusals(attempt(broken, "alice-pw"))
    assert len(found) == 1, found
    line = found[0]
    assert line.level == "error"
    assert line.message.startswith("logon of alice refused by the platform: logon service or module missing: ")
    assert line.message.endswith(f", PAM service {PAM_SERVICE}){REPEATS}")  # one line, no "\\n"
    assert "alice-pw" not in line.message
    for password in ("not-alices-pw", "alice-pw"):
        assert refusals(attempt(broken, password)) == []


def test_right_password_through_the_working_stack(working):
    r = working.request("/win", headers=[("Authorization", basic("alice", "alice-pw"))])
    assert r.status == 200



@pytest.fixture(scope="module", params=["127.0.0.1", "192.0.2.1"])
def client_checked(request):
    """A stack whose first module refuses unless the logon names that client."""
    s = Httpd(basic_location("/win"), accounts=ACCOUNTS,
              pam_check=f"{pam_check_module_in(BUILD)} rhost={request.param}")
    yield request.param, s.start()
    s.cleanup()


def test_the_client_reaches_pam(client_checked):
    """PAM_RHOST carries the request's client address, so pam_faillock and fail2ban see it."""
    expected, server = client_checked
    r = server.request("/win", headers=[("Authorization", basic("alice", "alice-pw"))])
    assert r.status == (200 if expected == "127.0.0.1" else 401)


def test_a_remembered_logon_serves_only_the_client_that_logged_on(httpd):
    """The login cache does not answer for a client that the logon itself would refuse."""
    s = httpd(basic_location("/win"), accounts=[Account("carol", "carol-pw")],
              pam_check=f"{pam_check_module_in(BUILD)} rhost=127.0.0.1")
    carol = [("Authorization", basic("carol", "carol-pw"))]
    mark = s.mark()
    assert s.request("/win", headers=carol).status == 200
    assert "succeeded carol" in s.error_log_since(mark)
    mark = s.mark()
    r = s.request("/win", headers=carol, source="127.0.0.2")
    assert r.status == 401
    assert failed_logins(s.error_entries_since(mark), "carol"), s.error_log_since(mark)
    mark = s.mark()
    assert s.request("/win", headers=carol).status == 200
    assert s.error_log_since(mark) == ""  # still remembered for 127.0.0.1
