"""The checker's reading of the group and public-access files against the real server's:
for each file, whether the module admits a user is what the checker's model of the readers
says. Needs the module build (MOVARI_BUILD_DIR, as for tests/httpd)."""
import base64
import sys
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
sys.path[:0] = [str(REPO / "tests" / "httpd"), str(REPO / "programs" / "movari_check_files")]
harness = pytest.importorskip("harness")
import movari_check_files as checker  # noqa: E402

LOCATIONS = """
<Location /staff>
  AuthType Basic
  AuthName "Dalmet"
  MovariAuthGroupFile {root}/groups
  Require group staff
</Location>
<Location /public>
  AuthType Basic
  AuthName "Dalmet"
  MovariAuthPublicFile {root}/public
  Require valid-user
</Location>
"""

server = harness.server_fixture(LOCATIONS)


def member_by_model(data, user):
    for kind, _, text, _ in checker.config_lines(data, "2.2" if harness.IS_HTTPD22 else "2.4"):
        if kind == "line" and text and text[:1] != b"#":
            group, words, _ = checker.group_line(text)
            if group.lower() == b"staff" and any(user in names for _, names, _ in words):
                return True
    return False


@pytest.mark.parametrize("data, user", [
    (b"staff: alice\\\n bob\n", b"bob"),                # a final backslash joins the next line
    (b"staff: alice\\\r\nbob\n", b"bob"),               # ...right after the name before it
    (b"# x\\\nstaff: bob\n", b"bob"),                   # ...into a comment too
    (b"staff: alice\\\\\nstaff: bob\n", b"bob"),
    (b"staff: alice\\\n", b"alice"),                    # a join that the end of the file ends
    (b"\xef\xbb\xbfstaff: alice\n", b"alice"),          # a byte order mark
    (b"staff: alice\\\n" + b"x" * 8185 + b" bob\n", b"bob"),  # joined past the buffer
    (b"staff: alice\\\n" + b"x" * 8185 + b" bob\nstaff: carol\n", b"carol"),
    (b"staff: a\x00 bob\n", b"bob"),
    (b"staff : alice\n", b"alice"),
    (b"staff: 'alice, ,bob'\n", b"bob"),
])
def test_group_file(server, data, user):
    server.write_file("groups", data)
    granted = server.request("/staff", headers=[("X-Probe-User", user.decode("latin-1"))]).status == 200
    assert granted == member_by_model(data, user)


def public_by_model(data, user):
    return any(piece == user for _, piece, goes_on in checker.public_lines(data) if not goes_on)


@pytest.mark.parametrize("data, user", [
    (b"alice\r\n", b"alice"),
    (b"bob\r\nalice", b"alice"),                        # a last line without a line end
    (b"alice \n", b"alice"),
    (b"x" * 1023 + b"\n", b"x" * 1023),                 # the longest line compared whole
    (b"x" * 1023 + b"alice\n", b"alice"),               # a piece of a longer line
    (b"\xef\xbb\xbfalice\n", b"alice"),
])
def test_public_file(server, data, user):
    server.write_file("public", data)
    credentials = base64.b64encode(user + b":not-the-password").decode()
    granted = server.request("/public", headers=[("Authorization", "Basic " + credentials)]).status == 200
    assert granted == public_by_model(data, user)
