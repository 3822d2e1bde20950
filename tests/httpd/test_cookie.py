"""The lmuser cookie: read from the request, set for public users and for a newly named user."""
import pytest

from auth_helpers import attempt, basic, basic_location, needs_logon_refusal
from harness import server_fixture

LONG_NAME = "n" * 1500

CONFIG = basic_location("/pub", "MovariAuthPublicFile {root}/public\nMovariAuthGroupFile {root}/groups")

server = server_fixture(CONFIG, files={
    "public": "alice\nbob\nann smith\nx;y\nStaff\ncr\r\n",
    "groups": f"staff: {LONG_NAME}\n",
})


def cookies_set(r):
    return [v for v in r.header_values("Set-Cookie") if v.startswith("lmuser=")]


@pytest.mark.parametrize("user, cookie", [
    ("alice", "lmuser=alice; path=/"),
    ("ann smith", None),   # names are written unquoted: one that the cookie cannot carry gets none
    ("x;y", None),
    pytest.param(LONG_NAME, f"lmuser={LONG_NAME[:1023]}; path=/", id="1500-byte name"),
])
def test_a_public_user_without_a_cookie_gets_one(server, user, cookie):
    r, log, _ = attempt(server, "/pub", basic(user, "any"))
    assert r.status == 200
    if cookie is None:
        assert cookies_set(r) == [] and "note:cookie" not in r.probe() and log["cookie"] == "-"
        return
    assert cookies_set(r) == [cookie]
    name = cookie[len("lmuser="):-len("; path=/")]
    assert r.probe()["note:cookie"] == name
    assert log["cookie"] == name


def test_the_note_replaces_another_modules_note(server):
    r, log, _ = attempt(server, "/pub", basic("alice", "any"), headers=[("X-Probe-Cookie-Note", "other")])
    assert r.probe()["note:cookie"] == "alice"
    assert log["cookie"] == "alice"


def test_a_public_user_whose_cookie_names_them_gets_no_new_one(server):
    r, _, _ = attempt(server, "/pub", basic("alice", "any"), headers=[("Cookie", "lmuser=alice")])
    assert r.status == 200
    assert cookies_set(r) == []


def test_a_newly_named_user_replaces_the_cookie_once(server):
    r, _, _ = attempt(server, "/pub", basic("bob", "any"), headers=[("Cookie", "lmuser=alice")])
    assert r.status == 200
    assert cookies_set(r) == ["lmuser=bob; path=/"]


@needs_logon_refusal
def test_a_refused_login_sends_no_cookie(server):
    r, log, _ = attempt(server, "/pub", basic("mallory", "wrong"), headers=[("Cookie", "lmuser=alice")])
    assert r.status == 401
    assert cookies_set(r) == []
    assert log["user"] == "mallory"


@pytest.mark.parametrize("header, user", [
    ("lmuser=alice", "alice"),
    ("a=1; lmuser=alice; b=2", "alice"),
    ("theme=dark;lmuser=alice", "alice"),
    ("xlmuser=alice", "alice"),            # found anywhere in the header, as it always was
    ("lmuser=alice; lmuser=mallory", "alice"),
    ("lmuser= alice", " alice"),           # taken as it stands: not public
])
def test_the_cookie_name_is_read_from_the_first_lmuser(server, header, user):
    r, log, _ = attempt(server, "/pub", headers=[("Cookie", header)])
    assert log["user"] == user
    assert r.status == (200 if user == "alice" else 401)


def test_a_name_with_a_control_character_is_refused_and_gets_no_cookie(server):
    # "cr\r" is listed (the file has a CR LF line end), but no such name is established.
    r, log, errors = attempt(server, "/pub", basic("cr\r", "any"))
    assert r.status == 401
    assert cookies_set(r) == []
    assert log["cookie"] == "-"
    assert "failed login for cr\\r" in errors


def test_cookie_names_are_not_logged_without_debug_mode(server):
    _, _, errors = attempt(server, "/pub", basic("mallory", "x"), headers=[("Cookie", "lmuser=alice; sid=SECRET")])
    assert "alice" not in errors and "SECRET" not in errors
