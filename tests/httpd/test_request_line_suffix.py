"""The "$name" suffix end to end, with the server's own handlers: the path without the
suffix is mapped as if it had been sent so, so that every section, option, handler and
rewrite rule of that path applies; elsewhere a "$" is an ordinary character of the path."""
import os

import pytest

from auth_helpers import attempt, basic, htpasswd_line
from harness import IS_WINDOWS, Httpd

CONFIG = r"""
RewriteEngine On
RewriteRule ^/docs/forbidden\.txt$ - [F]
<Directory "{root}/htdocs/docs">
  AuthType Basic
  AuthName "Dalmet"
  MovariAuthPublicFile {root}/public
  MovariAuthUserFile {root}/users
  Require valid-user
  Options -FollowSymLinks
  <Files secret.txt>
    Require user admin
  </Files>
  <FilesMatch "\.cgi$">
    SetHandler movari-probe
  </FilesMatch>
</Directory>
<Location /docs/report.html>
  Require user admin
</Location>
<Directory "{root}/htdocs/sso">
  AuthType MLSO
  AuthName "Dalmet"
  MovariAuthSharedSecret suffix-test-secret
  Require valid-user
</Directory>
<Directory "{root}/htdocs/sso/bin">
  SetHandler movari-probe
</Directory>
"""

FILES = {
    "public": "guest\n",
    "users": htpasswd_line("alice", "alice-pw", "-s"),
    "htdocs/docs/page.html": "page for everyone\n",
    "htdocs/docs/secret.txt": "SECRET FILE\n",
    "htdocs/docs/report.html": "SECRET REPORT\n",
    "htdocs/docs/forbidden.txt": "SECRET FORBIDDEN\n",
    "htdocs/docs/script.cgi": "#!/bin/sh\necho SECRET SOURCE\n",
    "htdocs/outside.txt": "SECRET OUTSIDE\n",
    "htdocs/plain/a$b.txt": "a file with a dollar\n",
    "htdocs/sso/a.txt": "SECRET SIGNED-ON PAGE\n",
    "htdocs/sso/a.txt$b": "SECRET SIGNED-ON PAGE\n",
    "htdocs/sso/bin/run": "#!/bin/sh\n",
}


@pytest.fixture(scope="module")
def server():
    s = Httpd(CONFIG, extra_modules=["rewrite"], files=FILES, probe_everywhere=False)
    os.symlink(s.path("htdocs/outside.txt"), s.path("htdocs/docs/link.txt"))
    s.start()
    yield s
    s.cleanup()


def get(server, target, headers=()):
    mark = server.mark()
    r = server.request(request_line=f"GET {target} HTTP/1.1", headers=headers)
    return r, server.access_log_since(mark)[-1]


@pytest.mark.parametrize("path, status", [
    ("/docs/secret.txt", 401),      # <Files> inside the <Directory>: admin only
    ("/docs/report.html", 401),     # an exact <Location>: admin only
    ("/docs/forbidden.txt", 403),   # a RewriteRule with [F]
    pytest.param("/docs/link.txt", 403,  # Options -FollowSymLinks: the link is not followed
                 marks=pytest.mark.skipif(IS_WINDOWS, reason="Apache for Windows checks no "
                                          "symbolic links: its FollowSymLinks does nothing")),
])
def test_the_shortened_path_keeps_its_own_sections(server, path, status):
    plain, _ = get(server, path)
    suffixed, log = get(server, path + "$guest")
    assert (plain.status, suffixed.status) == (status, status)  # as without the suffix
    assert b"SECRET" not in suffixed.body
    assert log["request"] == f"GET {path} HTTP/1.1"


def test_the_shortened_path_keeps_its_handler(server):
    # The probe stands for a script handler: it runs, and the file's source is not sent.
    r, log = get(server, "/docs/script.cgi$guest")
    assert r.status == 200
    assert b"SECRET SOURCE" not in r.body
    shown = r.probe()
    assert (shown["user"], shown["uri"]) == ("guest", "/docs/script.cgi")
    assert shown["the_request"] == "GET /docs/script.cgi HTTP/1.1"
    assert log["user"] == "guest"


def test_a_public_user_still_gets_a_plain_page(server):
    r, log = get(server, "/docs/page.html$guest")
    assert (r.status, r.body) == (200, b"page for everyone\n")
    assert (log["user"], log["request"]) == ("guest", "GET /docs/page.html HTTP/1.1")


@pytest.mark.parametrize("target, status, body", [
    ("/plain/a$b.txt", 200, b"a file with a dollar\n"),   # no login here: the file named so
    ("/plain/a.txt$b", 404, None),
])
def test_elsewhere_a_dollar_is_part_of_the_path(server, target, status, body):
    r, log = get(server, target)
    assert r.status == status
    if body is not None:
        assert r.body == body
    assert (log["request"], log["user"]) == (f"GET {target} HTTP/1.1", "-")


# Where another login governs the path, the request is served as sent, and that request was
# never checked: the server must not let it pass as its shortened first form's redirect.
@pytest.mark.parametrize("target", [
    "/sso/a.txt$b",          # a file named so, in the shortened path's own directory
    "/sso/bin/run/x$y",      # a handler's path info
])
def test_a_dollar_path_under_another_login_is_checked(server, target):
    r, log = get(server, target)
    assert r.status == 401
    assert b"SECRET" not in r.body and b"user=" not in r.body
    assert (log["request"], log["user"]) == (f"GET {target} HTTP/1.1", "-")


@pytest.mark.parametrize("target", ["/docs/page.html?$top=5", "/docs/page.html?a=1&$filter=x$y"])
def test_a_dollar_in_the_query_string_is_no_suffix(server, target):
    r, log, _ = attempt(server, target, basic("alice", "alice-pw"))
    assert (r.status, log["user"]) == (200, "alice")
    assert log["request"] == f"GET {target} HTTP/1.1"
