"""Account files read once per change: each server process keeps what it read of the user,
group and public-access files while they are unchanged. Here the tables of those files'
tests are answered again from kept readings (the file is old enough to trust, was read
once, and no case reads it again), every kind of change is seen by the next request, and a
request reads the group file once however many of its checks ask."""
import os
import re
import time

import pytest

import test_group_file as group_file
import test_public_file as public_file
import test_user_file as user_file
from auth_helpers import assert_left_to_windows, attempt, basic, basic_location, htpasswd_line, messages
from file_opens import FileOpens, make_fresh, wait_until_trusted
from harness import IS_WINDOWS, Httpd, worker_user


def cases(test):
    """The (names, cases) of a table test in another file, as its parametrize mark gives them."""
    mark = next(m for m in test.pytestmark if m.name == "parametrize")
    return mark.args[0], mark.args[1]


def reads_of(server, *names):
    return [FileOpens(server.path(n), reads=True) for n in names]


def assert_unread(watches):
    """No watched file was read: the kept reading answered. (Not under wine, whose open of a
    file reads it, and the stamp of a kept reading on Windows opens the file.)"""
    counts = [w.count() for w in watches]
    for w in watches:
        w.close()
    if not IS_WINDOWS:
        assert counts == [0] * len(counts)


def kept_server(body, files, warm):
    """A server whose account files are old enough to keep and were read once, by the requests
    warm(server) sends, or by a Basic login at each location that warm lists."""
    s = Httpd(body, files=files).start()
    try:
        wait_until_trusted(*(s.path(name) for name in files))
        if callable(warm):
            warm(s)
        else:
            for path in warm:
                attempt(s, path, basic("nobody", f"warm-up of {path}"))
    except BaseException:
        s.cleanup()
        raise
    return s


# ---- the tables, from kept readings ----------------------------------------------------------

USER_FILES = {"users": user_file.USERS, "formats": "".join(user_file.FORMATS.values()),
              "binary": user_file.BINARY}


@pytest.fixture(scope="module")
def kept_users():
    s = kept_server(user_file.CONFIG, USER_FILES, ["/file", "/formats", "/binary"])
    yield s
    s.cleanup()


@pytest.mark.parametrize(*cases(user_file.test_user_file_lines))
def test_user_file_lines(kept_users, user, password, granted):
    watches = reads_of(kept_users, "users")
    user_file.test_user_file_lines(kept_users, user, password, granted)
    assert_unread(watches)


@pytest.mark.parametrize(*cases(user_file.test_binary_and_overlong_lines))
def test_binary_and_overlong_lines(kept_users, user, granted):
    # Also the message for the long line, logged again by every lookup that passes it.
    watches = reads_of(kept_users, "binary")
    user_file.test_binary_and_overlong_lines(kept_users, user, granted)
    assert_unread(watches)


@pytest.fixture(scope="module")
def kept_public():
    names = {"public": public_file.PUBLIC.encode("latin-1"),
             "public-crlf": b"bob\r\ncarol\r\nStaff\r\nlast", "groups": public_file.GROUPS}
    s = kept_server(public_file.CONFIG, names, ["/pub", "/pub-crlf", "/pub-nogroups"])
    yield s
    s.cleanup()


@pytest.mark.parametrize(*cases(public_file.test_who_is_public))
def test_who_is_public(kept_public, path, user, public):
    watches = reads_of(kept_public, "public", "public-crlf", "groups")
    public_file.test_who_is_public(kept_public, path, user, public)
    assert_unread(watches)


# The group file's cases each write a file of their own: every case gets a location of its
# own, under the require lines of the location it names there.
_GROUP_NAMES, _GROUP_CASES = cases(group_file.test_members)
_BAD_NAMES, _BAD_CASES = cases(group_file.test_bad_input_never_grants_more_than_the_file_gives)
GROUP_CASES = [c.values if hasattr(c, "values") else c for c in _GROUP_CASES] + \
    [(c.values[0], "/admins", c.values[1], c.values[2]) for c in _BAD_CASES]
REQUIRES = {path: "\n  ".join(l.strip() for l in body.splitlines() if l.strip().startswith("Require"))
            for path, body in re.findall(r"<Location (\S+)>\n(.*?)</Location>", group_file.LOCATIONS, re.S)}


def group_case_path(i):
    return f"/case{i}{GROUP_CASES[i][1]}"


@pytest.fixture(scope="module")
def kept_groups():
    body = "".join(group_file.location(group_case_path(i), REQUIRES[path], f"{{root}}/groups-{i}")
                   for i, (_, path, _, _) in enumerate(GROUP_CASES))
    files = {f"groups-{i}": groups for i, (groups, _, _, _) in enumerate(GROUP_CASES)}

    def warm(s):
        for i, (_, _, user, _) in enumerate(GROUP_CASES):
            s.request(group_case_path(i), headers=[("X-Probe-User", user)])
    s = kept_server(body, files, warm)
    yield s
    s.cleanup()


@pytest.mark.parametrize("i", range(len(GROUP_CASES)))
def test_group_file_members(kept_groups, i):
    _, _, user, granted = GROUP_CASES[i]
    watches = reads_of(kept_groups, f"groups-{i}")
    mark = kept_groups.mark()
    assert kept_groups.request(group_case_path(i), headers=[("X-Probe-User", user)]).status == \
        (200 if granted else 401)
    assert_unread(watches)
    if b"x" * 9000 in (GROUP_CASES[i][0] if isinstance(GROUP_CASES[i][0], bytes) else b""):
        # The long line is reported by every request, as when the file is read each time.
        assert "does not fit in 8191 bytes and is ignored" in kept_groups.error_log_since(mark)


# ---- every change is seen by the next request -------------------------------------------------

# One location per kind of file and kind of change, each with a file of its own. Before the
# change alice gets in (user file: her first password; group file: the group lists her; public
# file: she is public); after it, the file's new version decides. The new versions have the
# same size as the old ones.
KINDS = {
    "user": ("MovariAuthUserFile {root}/%s", "Require valid-user"),
    "group": ("MovariAuthGroupFile {root}/%s", "Require group admins"),
    "public": ("MovariAuthPublicFile {root}/%s", "Require valid-user"),
}
CHANGES = ["renamed over", "rewritten in place", "truncated", "removed", "made unreadable"]


def password(n, change):
    """alice's password in version n of the user file; one of its own for each change, so
    that no login cache answers for another test (under wine every logon succeeds)."""
    return f"{['one', 'two'][n]} {change}"


def version(kind, n, change):
    if kind == "user":
        return htpasswd_line("alice", password(n, change), "-s")
    if kind == "group":
        return ["admins: alice\n", "admins: bobby\n"][n]
    return ["alice\n", "bobby\n"][n]


def file_of(kind, change):
    return f"{kind}-{change.replace(' ', '-')}"


CHANGE_CONFIG = "".join(basic_location(f"/{file_of(kind, change)}", directives % file_of(kind, change), require)
                        for kind, (directives, require) in KINDS.items() for change in CHANGES)


@pytest.fixture(scope="module")
def changing():
    s = Httpd(CHANGE_CONFIG).start()
    yield s
    s.cleanup()


def ask(server, kind, change, n=0):
    """alice's request at the location of kind and change (her password for the user file, a
    wrong one elsewhere, so that only the file admits her), and the error log it left."""
    path = f"/{file_of(kind, change)}"
    if kind == "group":
        return attempt(server, path, headers=[("X-Probe-User", "alice")])
    return attempt(server, path, basic("alice", password(n, change) if kind == "user" else f"wrong at {path}"))


def kept_first_version(server, kind, change):
    """The first version of the file, read once and kept: the next request reads nothing.
    Written early in a second, so that a change right after it falls in the same second."""
    name = file_of(kind, change)
    if time.time() % 1 > 0.5:
        time.sleep(1 - time.time() % 1)
    path = server.write_file(name, version(kind, 0, change))
    wait_until_trusted(path)
    assert ask(server, kind, change)[0].status == 200
    watches = reads_of(server, name)
    assert ask(server, kind, change)[0].status == 200
    assert_unread(watches)
    return path


def change_file(path, kind, change):
    if change == "renamed over":
        new = path.with_name(path.name + ".new")
        new.write_text(version(kind, 1, change))
        os.chmod(new, 0o644)
        os.replace(new, path)
    elif change == "rewritten in place":
        with open(path, "r+") as f:
            f.write(version(kind, 1, change))
    elif change == "truncated":
        os.truncate(path, 0)
    elif change == "removed":
        os.unlink(path)
    else:
        os.chmod(path, 0)


@pytest.mark.parametrize("change", CHANGES)
@pytest.mark.parametrize("kind", list(KINDS))
def test_every_change_is_seen_by_the_next_request(changing, kind, change):
    if change == "made unreadable" and (IS_WINDOWS or (os.geteuid() == 0 and worker_user() is None)):
        pytest.skip("the workers read every file whatever its mode")
    for _ in range(3):
        path = kept_first_version(changing, kind, change)
        before = os.stat(path)
        change_file(path, kind, change)
        # A rewrite in place within the same second as the version kept: the case a stamp of
        # whole seconds would miss. Tried again should the second have turned meanwhile.
        if change != "rewritten in place" or os.stat(path).st_mtime_ns // 10**9 == before.st_mtime_ns // 10**9:
            break
    else:
        pytest.fail("no rewrite within the second of the kept version in three tries")

    r, _, errors = ask(changing, kind, change)
    if kind == "group":
        gone = change in ("removed", "made unreadable")
        assert r.status == (500 if gone else 401)  # no group information: nobody decides
        if gone:
            assert f"Could not open group file: {path}" in errors
    else:
        assert_left_to_windows(r, errors, "alice")
        if kind == "user" and change in ("removed", "made unreadable"):
            assert f"Could not open password file: {path}" in errors
    if change in ("renamed over", "rewritten in place"):
        if kind == "user":
            assert ask(changing, kind, change, 1)[0].status == 200
        else:
            path_of = f"/{file_of(kind, change)}"
            headers = [("X-Probe-User", "bobby")] if kind == "group" else \
                [("Authorization", basic("bobby", f"wrong at {path_of}"))]
            assert changing.request(path_of, headers=headers).status == 200


# ---- one reading of the group file per request ------------------------------------------------

# The public file names erin's group and frank himself; the require lines ask for the group
# again.
GROUPS_TWICE = basic_location(
    "/public-groups", "MovariAuthPublicFile {root}/public\n  MovariAuthGroupFile {root}/%s",
    "Require group visitors\n  Require valid-user")


def test_the_group_file_is_read_once_for_the_public_check_and_the_require_lines(httpd):
    s = httpd(GROUPS_TWICE % "groups", files={"public": "visitors\n", "groups": "visitors: erin\n"})
    opens = FileOpens(s.path("groups"))
    try:
        for n in range(2):
            make_fresh(s.path("groups"))  # too young to keep: a reading opens it
            assert attempt(s, "/public-groups", basic("erin", f"wrong {n}"))[0].status == 200
            assert opens.count() == 1
    finally:
        opens.close()


def test_a_missing_group_file_is_logged_once_a_request(httpd):
    s = httpd(GROUPS_TWICE % "no-such-file", files={"public": "frank\n"})
    for n in range(2):
        r, _, errors = attempt(s, "/public-groups", basic("frank", f"wrong {n}"))
        assert r.status == 500  # public, but no group information for the require lines
        missing = f"Could not open group file: {s.path('no-such-file')}"
        assert sum(m.endswith(missing) for m in messages(errors)) == 1
