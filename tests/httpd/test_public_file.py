"""The public-access file: listed users, and users of listed groups, enter without a password."""
import pytest

from auth_helpers import assert_left_to_windows, attempt, basic, basic_locations, messages
from harness import server_fixture

LONG_NAME = "n" * 1500

PUBLIC = ("alice\n"
          "LUMORADMIN\n"
          "lumoradmin\n"
          "dave \n"
          "Staff\n"
          "ann smith\n"
          "x;y\n"
          "\n"
          "nul\x00byte\n"
          + "p" * 1023 + "q\n"     # read in pieces of 1,023 bytes: "ppp…" and "q"
          + "\n")                  # ends in two line feeds

GROUPS = f"staff: erin {LONG_NAME}\nadmins: frank\n"

CONFIG = basic_locations([
    ("/pub", "MovariAuthPublicFile {root}/public\n  MovariAuthGroupFile {root}/groups"),
    ("/pub-crlf", "MovariAuthPublicFile {root}/public-crlf\n  MovariAuthGroupFile {root}/groups"),
    ("/pub-nogroups", "MovariAuthPublicFile {root}/public"),
    ("/pub-missing-groups", "MovariAuthPublicFile {root}/public\n  MovariAuthGroupFile {root}/none"),
    ("/pub-missing", "MovariAuthPublicFile {root}/no-such-file"),
    ("/pub-directory", "MovariAuthPublicFile {root}/htdocs"),
    ("/pub-none", ""),
])

server = server_fixture(CONFIG, files={
    "public": PUBLIC.encode("latin-1"),
    "public-crlf": b"bob\r\ncarol\r\nStaff\r\nlast",
    "groups": GROUPS,
})


@pytest.mark.parametrize("path, user, public", [
    ("/pub", "alice", True),
    ("/pub", "Alice", False),               # letter case matters for users
    ("/pub", "lumoradmin", False),          # never public, whatever the file says
    ("/pub", "LUMORADMIN", True),           # not the administrator account by this test
    ("/pub", "dave", False),                # the line keeps its trailing space
    ("/pub", "dave ", True),
    ("/pub", "erin", True),                 # by the group "staff", whatever its case
    ("/pub", "frank", False),
    ("/pub", "", False),                    # blank lines never admit an empty name
    ("/pub", "ann smith", True),
    ("/pub", "x;y", True),
    ("/pub", "nul", False),                 # a NUL byte does not cut the line short
    pytest.param("/pub", "p" * 1023, True, id="first 1023-byte piece"),
    ("/pub", "q", True),
    ("/pub-crlf", "bob", False),            # CR LF files keep the CR on every line
    ("/pub-crlf", "bob\r", False),         # which no name may hold: no one is "bob\r"
    ("/pub-crlf", "erin", False),           # nor does "Staff\r" name a group
    ("/pub-crlf", "last", True),            # a last line without a line end still matches
    ("/pub-nogroups", "erin", False),
    ("/pub-nogroups", "Staff", True),       # a line is a user name first
    ("/pub-missing-groups", "erin", False),
    ("/pub-missing-groups", "alice", True),
    ("/pub-missing", "alice", False),
    ("/pub-directory", "alice", False),
    ("/pub-none", "alice", False),
])
def test_who_is_public(server, path, user, public):
    # The password is wrong for everyone: only the public-access file can let them in. One
    # of its own for each case, so that no login cache answers for Windows.
    r, log, errors = attempt(server, path, basic(user.encode("latin-1"), f"wrong for {path}"))
    if public:
        assert r.status == 200
        assert log["user"] == (user.replace("\r", "\\r") or '""')  # the log escapes a CR
        # A public admission logs nothing, but for a group file that cannot be opened.
        missing = f"Could not open group file: {server.root}/none"
        unexpected = [m for m in messages(errors) if not m.endswith(missing)]
        assert unexpected == [] and (path == "/pub-missing-groups") == (errors != "")
    else:
        assert_left_to_windows(r, errors)


def test_a_cookie_lets_a_public_user_back_in_without_credentials(server):
    r, log, _ = attempt(server, "/pub", headers=[("Cookie", "lmuser=alice")])
    assert r.status == 200
    assert log["user"] == "alice"
    # The failed Basic read added its challenge, which goes out with the answer.
    assert r.header_values("WWW-Authenticate") == ['Basic realm="Dalmet"']


@pytest.mark.parametrize("cookie", ["lmuser=frank", "lmuser=Alice", "lmuser=", "other=alice"])
def test_a_cookie_alone_does_not_admit_anyone_else(server, cookie):
    r, log, _ = attempt(server, "/pub", headers=[("Cookie", cookie)])
    assert r.status == 401
    expected = cookie.partition("=")[2] if cookie.startswith("lmuser=") else "-"
    assert log["user"] == (expected or '""')


def test_a_public_file_at_a_non_ascii_path(httpd):
    # Read through the runtime's UTF-8 open: on Windows the path's UTF-8 bytes become a wide
    # name, never the ANSI code page's reading of them.
    folder = "Zugänge ✓ 公開"
    s = httpd(basic_locations([("/pub", f'MovariAuthPublicFile "{{root}}/{folder}/public"')]),
              files={f"{folder}/public": "alice\n"})
    r, log, errors = attempt(s, "/pub", basic("alice", "wrong for the non-ASCII path"))
    assert r.status == 200
    assert log["user"] == "alice"
    assert errors == ""  # admitted by the file, no logon asked
