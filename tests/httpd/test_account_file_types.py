"""Account files that are not regular files, or not files that one can read whole. A FIFO
would hold every reader in its open() until some writer came, and a file that the kernel
makes as it is read (/proc/self/pagemap: an empty regular file to stat, then about 256 GiB of
NUL bytes) in its reads: as the user, group or public-access file each is treated as a
missing file, and every request still answers."""
import errno
import os

import pytest

from auth_helpers import assert_left_to_windows, basic, basic_location, htpasswd_line
from harness import IS_WINDOWS, Httpd, parse_error_log

# A hang fails the request that meets it, not the whole run.
ANSWER_SECONDS = 5

# Each kind of location, with {file} standing for the account file under test.
KINDS = {
    "user": ("MovariAuthUserFile {file}", "Require valid-user"),
    "group": ("MovariAuthGroupFile {file}", "Require group admins\n  Require valid-user"),
    "public": ("MovariAuthPublicFile {file}", "Require valid-user"),
    "public-groups": ("MovariAuthPublicFile {root}/public\n  MovariAuthGroupFile {file}", "Require valid-user"),
}
# The same locations over a FIFO, over a file that does not exist, and over files of the
# kernel's: one of /proc and one of /sys (world-readable, "0-14" or the like).
KERNEL_FILES = {"procfs": "/proc/self/pagemap", "sysfs": "/sys/devices/system/cpu/online"}
FILES = {"fifo": "{root}/fifo", "missing": "{root}/no-such-file", **KERNEL_FILES}

CONFIG = "".join(basic_location(f"/{state}/{kind}", directives.replace("{file}", file), require)
                 for state, file in FILES.items() for kind, (directives, require) in KINDS.items())
# A worker may open its own /proc/self files only while it is dumpable, which a server
# started by root makes it only with a CoreDumpDirectory (the winnt MPM has none).
CORE_DUMPS = "" if IS_WINDOWS else 'CoreDumpDirectory "{root}/core"\n'


@pytest.fixture(scope="module")
def server():
    s = Httpd(CORE_DUMPS + CONFIG, files={"public": "alice\n"})
    s.worker_dir("core")
    fifo = s.path("fifo")
    os.mkfifo(fifo)
    os.chmod(fifo, 0o644)  # the workers may open it: only its type keeps them out
    s.start()
    yield s
    try:
        # Should a worker still wait in open(), a writer lets it go before the server stops.
        os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
    except OSError:
        pass  # no reader waits
    s.cleanup()


def answer(server, path, headers):
    head = [f"GET {path} HTTP/1.1", f"Host: 127.0.0.1:{server.port}", "Connection: close"]
    head += [f"{k}: {v}" for k, v in headers]
    return server.send_raw(("\r\n".join(head) + "\r\n\r\n").encode(), timeout=ANSWER_SECONDS)


@pytest.mark.parametrize("kind, status", [
    ("user", 401),
    ("group", 500),          # no group information: declined, no one decides
    ("public", 401),
    ("public-groups", 200),  # listed by name
])
@pytest.mark.parametrize("state", list(FILES))
def test_a_fifo_or_a_kernel_file_counts_as_a_missing_file(server, state, kind, status):
    # A password of its own for each case, so that no login cache answers for Windows.
    headers = [("X-Probe-User", "alice")] if kind == "group" else \
        [("Authorization", basic("alice", f"wrong for /{state}/{kind}"))]
    windows_kernel_file = IS_WINDOWS and state in KERNEL_FILES
    if windows_kernel_file:
        # Apache for Windows reaches them through wine's drive Z: as files of a file system
        # Windows does not know: each is read as far as its size says, which for pagemap
        # is nothing, and answers as an empty file (the group line refuses, the next grants).
        status = 200 if kind == "group" else status
    mark = server.mark()
    r = answer(server, f"/{state}/{kind}", headers)
    logged = server.error_log_since(mark)
    if status == 401:
        assert_left_to_windows(r, logged, "alice")  # no file admits her
    else:
        assert r.status == status
    opened = FILES[state].replace("{root}", str(server.root))
    failures = [e.message for e in parse_error_log(logged)
                if e.message.endswith(f"Could not open password file: {opened}")]
    assert bool(failures) == (kind == "user" and not windows_kernel_file)
    if failures:
        # Not the workers' rights (the FIFO and the kernel's files were opened): the kind.
        reason = os.strerror(errno.ENOENT if state == "missing" else errno.EBADF)
        assert reason in failures[0]


# ---- sizes: no file is read past the size it had at the open, nor one above 64 MiB ----------

LIMIT = 64 << 20

# Each kind with a first line that admits alice (user file: password "pw"), then NUL bytes
# up to the size. The group location has no other line: a group file that is not read
# leaves the request undecided.
SIZED = {
    "user": ("MovariAuthUserFile", "Require valid-user", htpasswd_line("alice", "pw", "-s")),
    "group": ("MovariAuthGroupFile", "Require group admins", "admins: alice\n"),
    "public": ("MovariAuthPublicFile", "Require valid-user", "alice\n"),
}


@pytest.mark.parametrize("size, read", [(LIMIT, True), (LIMIT + 1, False)], ids=["limit", "above"])
@pytest.mark.parametrize("kind", list(SIZED))
def test_a_file_above_the_size_limit_counts_as_unreadable(httpd, kind, size, read):
    directive, require, first_line = SIZED[kind]
    s = httpd(basic_location("/sized", f"{directive} {{root}}/sized", require))
    path = s.write_file("sized", first_line)
    os.truncate(path, size)  # sparse: the NUL bytes take no room
    password = "pw" if kind == "user" else "wrong for the sized file"
    headers = [("X-Probe-User", "alice")] if kind == "group" else [("Authorization", basic("alice", password))]
    mark = s.mark()
    r = answer(s, "/sized", headers)
    logged = s.error_log_since(mark)
    if read:
        assert r.status == 200
        assert "Could not open" not in logged
        return
    # Unread, the user file holds no one and the public file lists no one: the password
    # goes on to the Windows logon.
    if kind == "group":
        assert r.status == 500
    else:
        assert_left_to_windows(r, logged, "alice")
    if kind != "public":  # which is silent about its file
        assert f"{os.strerror(errno.EFBIG)}: " in logged
        assert f"Could not open {'password' if kind == 'user' else 'group'} file: {path}" in logged


def test_a_file_is_read_no_further_than_its_size_at_the_open(httpd):
    # A file that grows while it is read: the server's own error log as the user file. A line
    # too long for the reader makes the module log a message while it reads, which then stands
    # in the file beyond the size it had at the open. The message's text before its first
    # colon (the time, "[Mon Jan 05 10") is a user name, and the rest a hash that no password
    # matches: read, that line would log a password mismatch.
    s = httpd(basic_location("/grown", "MovariAuthUserFile {root}/error.log"))
    log = s.path("error.log")

    def request_over_one_long_line(user):
        os.truncate(log, 0)  # the server appends: its next line starts the file anew
        with open(log, "ab") as f:
            f.write(b"x" * 9000 + b"\n")
        r = answer(s, "/grown", [("Authorization", basic(user, "pw at the grown file"))])
        lines = s.error_log().splitlines()
        message = next(l for l in lines if "line 1 does not fit" in l)
        return r, message.partition(":")[0], "\n".join(lines)

    _, user, _ = request_over_one_long_line("someone")
    for _ in range(3):  # again should the hour change between the two requests
        r, logged_user, logged = request_over_one_long_line(user)
        if logged_user == user:
            break
        user = logged_user
    assert logged_user == user
    assert "Password Mismatch" not in logged
