"""The htpasswd-style user file, read by the real server's configuration-file reader."""
import pytest

from auth_helpers import WINDOWS_ANSWER, assert_left_to_windows, attempt, basic, basic_locations, htpasswd_line
from harness import IS_WINDOWS
from harness import server_fixture


def entry(user, password, flag="-s"):
    return htpasswd_line(user, password, flag)


def hash_of(password, flag="-s"):
    return entry("x", password, flag).strip().split(":", 1)[1]


USERS = (
    "#alice:" + hash_of("pw") + "\n"                   # a comment that would match
    + "alice:" + hash_of("pw") + ":Alice Liddell:extra\n"  # text after the hash
    + "bob::::" + hash_of("pw") + "\n"                 # a run of colons is one separator
    + "carol\n"                                        # a name alone: an empty hash
    + "dave:\n"                                        # an explicitly empty hash
    + "eve:" + hash_of("first") + "\n"
    + "eve:" + hash_of("second") + "\n"                # only the first line counts
    + "DOM\\frank:" + hash_of("pw") + "\n"
    + "Grace:" + hash_of("pw") + "\n"
    + "jos\u00e9:" + hash_of("pw") + "\n"
    + "  henry:" + hash_of("pw") + "  \n"              # the reader trims white space
    + "ivan:" + hash_of("pw")                          # no final newline
)

FORMATS = {flag: entry(f"user{flag[1:]}", "Pa55word", flag)
           for flag in ("-m", "-2", "-5", "-B", "-d", "-s", "-p")}
# The formats APR validates: on Windows it has no crypt(), so the SHA-256 and SHA-512 crypt
# and DES formats never match there, and a password stored as plain text does.
MATCHING = {"-m", "-B", "-s", "-p"} if IS_WINDOWS else {"-m", "-2", "-5", "-B", "-d", "-s"}

CONFIG = basic_locations((path, f"MovariAuthUserFile {file}") for path, file in [
    ("/file", "{root}/users"),
    ("/formats", "{root}/formats"),
    ("/missing", "{root}/no-such-file"),
    ("/directory", "{root}/htdocs"),
    ("/binary", "{root}/binary"),
])

BINARY = (b"nul\x00:" + hash_of("pw").encode() + b"\n"   # the reader ends the line at the NUL
          + b"\xff\xfe:" + hash_of("pw").encode() + b"\n"
          # Too long for the reader's 8,192 bytes; its cut would fall right before "mallory".
          + b"long:" + b"y" * (8191 - 5) + b"mallory:" + hash_of("pw").encode() + b"\n"
          + b"last:" + hash_of("pw").encode())

server = server_fixture(CONFIG, files={"users": USERS, "formats": "".join(FORMATS.values()),
                                       "binary": BINARY})


@pytest.mark.parametrize("user, password, granted", [
    ("alice", "pw", True),
    ("alice", "Alice Liddell", False),
    ("#alice", "pw", False),
    ("bob", "pw", True),
    ("carol", "", False),
    ("dave", "", False),
    ("eve", "first", True),
    ("eve", "second", False),
    ("DOM\\frank", "pw", True),
    ("frank", "pw", False),
    ("Grace", "pw", True),
    ("grace", "pw", False),          # the hash lookup is exact
    ("jos\u00e9", "pw", True),
    ("jose", "pw", False),
    ("henry", "pw", True),
    ("ivan", "pw", True),
    ("alice", "", False),
])
def test_user_file_lines(server, user, password, granted):
    r, log, errors = attempt(server, "/file", basic(user.encode(), password))
    if granted:
        assert r.status == 200
        assert r.probe()["user"] == user    # the name as typed, untouched
        assert errors == ""                 # a user-file success logs nothing
    else:
        assert_left_to_windows(r, errors)
        if r.status == 401:
            assert r.header_values("WWW-Authenticate") == ['Basic realm="Dalmet"']


@pytest.mark.parametrize("user", ["alice", "carol", "dave"])
def test_a_hash_that_does_not_match_is_logged_before_windows_is_tried(server, user):
    _, _, errors = attempt(server, "/file", basic(user, "wrong"))
    assert (f'user {user}: authentication failure using auth file for "/file": Password Mismatch'
            in errors)
    assert errors.index("Password Mismatch") < errors.index(WINDOWS_ANSWER)


def test_a_user_the_file_does_not_name_goes_to_windows_without_a_mismatch(server):
    _, _, errors = attempt(server, "/file", basic("nobody", "pw"))
    assert "Password Mismatch" not in errors
    assert WINDOWS_ANSWER + "nobody" in errors


@pytest.mark.parametrize("flag", sorted(FORMATS))
def test_every_htpasswd_format_the_platform_validates_authenticates(server, flag):
    user = f"user{flag[1:]}"
    r, _, errors = attempt(server, "/formats", basic(user, "Pa55word"))
    assert ("Password Mismatch" not in errors) == (flag in MATCHING), FORMATS[flag]
    assert r.status == (200 if flag in MATCHING else 401), FORMATS[flag]
    r, _, errors = attempt(server, "/formats", basic(user, "Pa55wore"))
    assert "Password Mismatch" in errors
    assert r.status == 401


def test_a_missing_file_is_logged_on_every_call(server):
    for n in range(2):
        r, _, errors = attempt(server, "/missing", basic("alice", f"pw {n}"))  # none cached
        assert_left_to_windows(r, errors, "alice")
        assert errors.count(f"Could not open password file: {server.root}/no-such-file") == 1


def test_a_directory_as_user_file_admits_no_one(server):
    r, _, errors = attempt(server, "/directory", basic("alice", "pw for /directory"))
    assert_left_to_windows(r, errors, "alice")
    assert "Could not open password file" in errors


@pytest.mark.parametrize("user, granted", [
    (b"nul", False),
    (b"\xff\xfe", True),    # bytes as they stand, whatever their encoding
    (b"long", False),       # a line too long for the reader is skipped whole...
    (b"mallory", False),    # ...so no piece of it passes for a line of its own...
    (b"last", True),        # ...and the lines after it are still read
])
def test_binary_and_overlong_lines(server, user, granted):
    r, _, errors = attempt(server, "/binary", basic(user, "pw"))
    if granted:
        assert r.status == 200
        assert WINDOWS_ANSWER not in errors
    else:
        assert_left_to_windows(r, errors)
    if user in (b"long", b"mallory", b"last"):
        assert f"user file {server.root}/binary: line 3 does not fit in 8191 bytes and is ignored" in errors


def test_passwords_and_hashes_never_reach_the_log(server):
    _, _, errors = attempt(server, "/file", basic("alice", "s3cr3t-Pa55"))
    assert "s3cr3t-Pa55" not in errors
    assert hash_of("pw") not in server.error_log()
