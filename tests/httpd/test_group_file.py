"""The group file, read through the server's own file reader and word parsers: which groups
a file gives a user, as the `Require group` lines of the real server see them. The probe
module establishes the user (X-Probe-User), so no password is involved."""
import pytest

from harness import server_fixture

# The reader's buffer holds a line of at most 8,190 bytes and its line feed.
ROOM = 8191


def location(path, requires, group_file="{root}/groups"):
    return f"""
<Location {path}>
  AuthType Basic
  AuthName "Dalmet"
  MovariAuthGroupFile {group_file}
  {requires}
</Location>
"""


LOCATIONS = "".join([
    location("/admins", "Require group admins"),
    location("/ADMINS", "Require group ADMINS"),
    location("/staff", "Require group staff"),
    location("/staff-space", 'Require group "staff "'),
    location("/admins-or-anyone", "Require group admins\n  Require valid-user"),
    location("/missing", "Require group admins\n  Require valid-user", "{root}/no-such-file"),
    location("/directory", "Require group admins\n  Require valid-user", "{root}/htdocs"),
])

server = server_fixture(LOCATIONS)


def status_for(server, path, user, groups):
    server.write_file("groups", groups)
    return server.request(path, headers=[("X-Probe-User", user)]).status


@pytest.mark.parametrize("groups, path, user, granted", [
    ("admins: alice,bob;carol\n", "/admins", "alice", True),
    ("admins: alice,bob;carol\n", "/admins", "bob", True),
    ("admins: alice,bob;carol\n", "/admins", "carol", True),
    ("admins: alice, bob\n", "/admins", "bob", True),            # "name, name": two words
    ("admins: alice,,bob\n", "/admins", "alice", True),
    ("admins: alice,,bob\n", "/admins", "bob", False),           # two separators end the word
    ("admins: ;bob\n", "/admins", "bob", False),                 # so does a leading one
    ("admins: ;bob carol\n", "/admins", "carol", True),          # the next word is still read
    ("admins: Alice\n", "/admins", "alice", False),              # user names keep their case
    ("admins: Alice\n", "/admins", "Alice", True),
    ("ADMINS: alice\n", "/admins", "alice", True),               # group names do not
    ("admins: alice\n", "/ADMINS", "alice", True),
    ("admins: alice alice\nadmins: alice\nAdmins: alice\n", "/admins", "alice", True),
    ("admins: bob\nstaff: carol\nadmins: alice\n", "/admins", "alice", True),
    ("staff : alice\n", "/staff", "alice", False),               # the space belongs to the name
    ("staff : alice\n", "/staff-space", "alice", True),
    ("admins::alice\n", "/admins", "alice", True),               # a run of colons is one
    ("admins alice\n", "/admins", "alice", False),               # no colon: no members
    ("admins:\n", "/admins", "alice", False),
    ("# admins: alice\n", "/admins", "alice", False),
    ("   # admins: alice\n", "/admins", "alice", False),         # the reader trims the line first
    ("\n\n  admins: alice  \n", "/admins", "alice", True),
    ("admins: \"alice,bob\" 'carol;dave'\n", "/admins", "bob", True),
    ("admins: \"alice,bob\" 'carol;dave'\n", "/admins", "dave", True),
    ("admins: 'alice bob'\n", "/admins", "alice", True),
    # Space-separated names inside a quoted word each count, and none loses a letter.
    ("admins: 'alice bob, carol'\n", "/admins", "bob", True),
    ("admins: 'alice bob, carol'\n", "/admins", "carol", True),
    ("admins: 'alice bob'\n", "/admins", "ob", False),
    ("admins: 'alice bob'\n", "/admins", "alice bob", False),
    # A double-quoted stretch inside a word stays part of one name, quotes included.
    ('admins: x"a,b"y\n', "/admins", 'x"a,b"y', True),
    ('admins: x"a,b"y\n', "/admins", "b", False),
    # The word reader drops a backslash before a backslash or the word's quote, so a line
    # may spell a member differently from the name it gives.
    ("admins: DOM\\alice\n", "/admins", "DOM\\alice", True),
    ("admins: DOM\\\\alice\n", "/admins", "DOM\\alice", True),
    ("admins: DOM\\\\alice\n", "/admins", "DOM\\\\alice", False),
    ("admins: 'DOM\\\\alice'\n", "/admins", "DOM\\alice", True),
    ("admins: 'DOM\\alice'\n", "/admins", "DOM\\alice", True),
    ('admins: "a\\"b"\n', "/admins", 'a"b', True),
    ("admins: x\\y\\\\z\n", "/admins", "x\\y\\z", True),
    ("admins: 'bob, DOM\\\\carol'\n", "/admins", "DOM\\carol", True),
    ("admins: 'bob, DOM\\\\carol'\n", "/admins", "bob", True),
])
def test_members(server, groups, path, user, granted):
    assert status_for(server, path, user, groups) == (200 if granted else 401)


@pytest.mark.parametrize("groups, user, granted", [
    pytest.param(b"admins: " + b"x" * 9000 + b" eve\nadmins: alice\n", "eve", False,
                 id="long line ignored"),
    pytest.param(b"admins: " + b"x" * 9000 + b" eve\nadmins: alice\n", "alice", True,
                 id="lines after a long line still read"),
    # The reader's buffer ends where "admins: eve" begins: never a line of its own.
    pytest.param(b"staff: " + b"y" * (ROOM - 7) + b"admins: eve\n", "eve", False,
                 id="piece of a long line"),
    pytest.param(b"staff: a\x00" + b"y" * (ROOM - 9) + b"admins: eve\n", "eve", False,
                 id="piece of a long line holding a NUL byte"),
    pytest.param(b"admins: " + b"y" * (ROOM - 15) + b" alice\n", "alice", True,
                 id="longest line that fits"),
    pytest.param(b"admins: " + b"y" * (ROOM - 14) + b" alice\n", "alice", False,
                 id="one byte longer"),
    pytest.param(b"admins: bob\x00 eve\n", "eve", False, id="a NUL byte ends the line"),
    pytest.param(b"admins: \xff\xfe\x01\x7f alice\n", "alice", True, id="binary bytes"),
    pytest.param(b"staff: bob\r\nadmins: alice\r\n", "alice", True, id="CR LF"),
    pytest.param(b"admins: alice", "alice", True, id="no final newline"),
])
def test_bad_input_never_grants_more_than_the_file_gives(server, groups, user, granted):
    assert status_for(server, "/admins", user, groups) == (200 if granted else 401)


def test_a_long_line_is_reported(server):
    mark = server.mark()
    assert status_for(server, "/admins", "alice", b"staff: bob\nadmins: " + b"x" * 9000 + b"\n") == 401
    assert f"group file {server.path('groups')}: line 2 does not fit in {ROOM} bytes and is ignored" \
        in server.error_log_since(mark)


@pytest.mark.parametrize("path, status", [
    ("/admins-or-anyone", 200),   # an empty file: no group, and the next line grants
    ("/missing", 500),            # no file: the group line is declined, and no one else decides
    ("/directory", 500),
])
def test_empty_file_against_no_file(server, path, status):
    mark = server.mark()
    assert status_for(server, path, "alice", "") == status
    assert "not allowed access" not in server.error_log_since(mark)
