"""One password check per client request. A sub-request or internal redirect that a site's
modules make (DirectoryIndex candidates, MultiViews variants, SSI includes, mod_rewrite's
internal redirects, error documents) takes the user of the request it came from where the
same section of the module's directives applies; its own require lines still apply to
that user, and a section of the module's directives of its own checks the password again.
The checks are counted at the user file, which every check reads while the file is too
young for the module to keep what it read (each counted request makes it so)."""
import pytest

from auth_helpers import attempt, basic, htpasswd_line, messages, needs_logon_refusal
from file_opens import FileOpens, make_fresh
from harness import Httpd

PASSWORD = "sub-request-pass"
ALICE = basic("alice", PASSWORD)
BOB = basic("bob", PASSWORD)
INCLUDE_FAILED = "[an error occurred while processing this directive]"

CONFIG = r"""
DirectoryIndex index.html index.cgi index.pl index.php index.xhtml index.htm
AddType text/html .shtml
AddOutputFilter INCLUDES .shtml
ErrorDocument 404 /area/not-found.html
ErrorDocument 401 /errors/401.html
<Directory "{root}/htdocs">
  Options +MultiViews +Includes
</Directory>
<Directory "{root}/htdocs/dir">
  AuthType Basic
  AuthName "Dalmet"
  MovariAuthUserFile {root}/users
  Require valid-user
</Directory>
<Location /area>
  AuthType Basic
  AuthName "Dalmet"
  MovariAuthUserFile {root}/users
  Require valid-user
</Location>
<Directory "{root}/htdocs/area">
  RewriteEngine On
  RewriteRule ^old\.html$ new.html [L]
</Directory>
<Location /area/probe>
  SetHandler movari-probe
</Location>
<Location /area/staff>
  Require user bob
</Location>
<Location /other>
  AuthType Basic
  AuthName "Other"
  MovariAuthUserFile {root}/other-users
  Require valid-user
</Location>
"""


def including(path):
    return f'A <!--#include virtual="{path}" --> B\n'


FILES = {
    "users": htpasswd_line("alice", PASSWORD) + htpasswd_line("bob", PASSWORD),
    "other-users": htpasswd_line("bob", PASSWORD),
    "htdocs/dir/index.htm": "dir index\n",
    "htdocs/area/index.htm": "area index\n",
    "htdocs/area/page.html": "area page\n",
    "htdocs/area/new.html": "rewritten\n",
    "htdocs/area/not-found.html": "not found here\n",
    "htdocs/area/include.shtml": including("/area/page.html"),
    "htdocs/area/whoami.shtml": including("/area/probe/user"),
    "htdocs/area/staff.shtml": including("/area/staff/list.html"),
    "htdocs/area/staff/list.html": "staff list\n",
    "htdocs/area/other.shtml": including("/other/page.html"),
    "htdocs/other/page.html": "other page\n",
    "htdocs/errors/401.html": "log in first\n",
}


@pytest.fixture(scope="module")
def server():
    s = Httpd(CONFIG, extra_modules=["dir", "negotiation", "include", "rewrite"], files=FILES,
              probe_everywhere=False).start()
    yield s
    s.cleanup()


class Checks:
    """Counts the password checks (the opens of a user file, "users" by default)."""

    def __init__(self, server):
        self.server = server
        self.watched = []

    def watch(self, name="users"):
        opens = FileOpens(self.server.path(name))
        self.watched.append(opens)
        return opens

    def attempt(self, path, authorization):
        """A request whose checks each open the watched files."""
        for opens in self.watched:
            make_fresh(opens.path)
        return attempt(self.server, path, authorization)


@pytest.fixture
def checks(server):
    c = Checks(server)
    yield c
    for opens in c.watched:
        opens.close()


def one_check(server, checks):
    """The opens of the user file that one plain page's password check makes."""
    opens = checks.watch()
    assert checks.attempt("/area/page.html", ALICE)[0].status == 200
    return opens, opens.count()


@pytest.mark.parametrize("path, status, shown", [
    ("/dir/", 200, "dir index"),            # DirectoryIndex: five candidates are missing
    ("/area/", 200, "area index"),          # the same under a <Location>
    ("/area/page", 200, "area page"),       # MultiViews
    ("/area/include.shtml", 200, "A area page\n B"),   # SSI include virtual
    ("/area/whoami.shtml", 200, "user=alice\n"),       # ... of a handler that shows the user
    ("/area/old.html", 200, "rewritten"),   # mod_rewrite's internal redirect
    ("/area/missing.html", 404, "not found here"),     # ErrorDocument
])
def test_a_sub_request_takes_the_user_of_its_request(server, checks, path, status, shown):
    opens, plain = one_check(server, checks)
    r, entry, _ = checks.attempt(path, ALICE)
    assert (r.status, entry["user"]) == (status, "alice")
    assert shown in r.body.decode()
    assert opens.count() == plain


@pytest.mark.parametrize("authorization, shown", [(ALICE, INCLUDE_FAILED), (BOB, "staff list")])
def test_the_sub_requests_own_require_lines_apply(server, checks, authorization, shown):
    opens, plain = one_check(server, checks)
    r, entry, errors = checks.attempt("/area/staff.shtml", authorization)
    assert r.status == 200
    assert shown in r.body.decode()
    assert opens.count() == plain
    refusals = [m for m in messages(errors) if "not allowed access" in m]
    assert refusals == ([] if authorization == BOB else
                        ["access to /area/staff/list.html failed, reason: user alice not allowed access"])


@pytest.mark.parametrize("authorization, shown", [
    pytest.param(ALICE, INCLUDE_FAILED, marks=needs_logon_refusal),   # not in that section's file
    (BOB, "other page"),
])
def test_a_section_of_its_own_checks_the_password_again(server, checks, authorization, shown):
    opens, plain = one_check(server, checks)
    other = checks.watch("other-users")
    r, _, errors = checks.attempt("/area/other.shtml", authorization)
    assert r.status == 200
    assert shown in r.body.decode()
    assert (opens.count(), other.count()) == (plain, plain)
    assert ("failed login for alice" in messages(errors)) == (authorization == ALICE)


@needs_logon_refusal
def test_a_wrong_password_is_checked_once(server):
    r, _, errors = attempt(server, "/area/", basic("alice", "wrong-sub-request-pass"))
    assert r.status == 401
    assert r.body == b"log in first\n"      # the error document, outside the area
    assert [m for m in messages(errors) if m.endswith("Password Mismatch")] == [
        'user alice: authentication failure using auth file for "/area/": Password Mismatch']
