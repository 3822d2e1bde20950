"""Account files that are not regular files. A FIFO would hold every reader in its open()
until some writer came: as the user, group or public-access file it is treated as a missing
file, and every request still answers."""
import os

import pytest

from auth_helpers import basic, basic_location
from harness import Httpd

# A hang fails the request that meets it, not the whole run.
ANSWER_SECONDS = 5

# Each kind of location, with {file} standing for the account file under test.
KINDS = {
    "user": ("MovariAuthUserFile {file}", "Require valid-user"),
    "group": ("MovariAuthGroupFile {file}", "Require group admins\n  Require valid-user"),
    "public": ("MovariAuthPublicFile {file}", "Require valid-user"),
    "public-groups": ("MovariAuthPublicFile {root}/public\n  MovariAuthGroupFile {file}", "Require valid-user"),
}
# The same locations over a FIFO and over a file that does not exist.
FILES = {"fifo": "{root}/fifo", "missing": "{root}/no-such-file"}

CONFIG = "".join(basic_location(f"/{state}/{kind}", directives.replace("{file}", file), require)
                 for state, file in FILES.items() for kind, (directives, require) in KINDS.items())

@pytest.fixture(scope="module")
def server():
    s = Httpd(CONFIG, files={"public": "alice\n"})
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


@pytest.mark.parametrize("kind, headers, status", [
    ("user", [("Authorization", basic("alice", "file-pw"))], 401),
    ("group", [("X-Probe-User", "alice")], 500),     # no group information: declined, no one decides
    ("public", [("Authorization", basic("alice", "wrong-pw"))], 401),
    ("public-groups", [("Authorization", basic("alice", "wrong-pw"))], 200),  # listed by name
], ids=["user", "group", "public", "public-groups"])
@pytest.mark.parametrize("state", list(FILES))
def test_a_fifo_counts_as_a_missing_file(server, state, kind, headers, status):
    mark = server.mark()
    assert answer(server, f"/{state}/{kind}", headers).status == status
    opened = FILES[state].replace("{root}", str(server.root))
    logged = f"Could not open password file: {opened}" in server.error_log_since(mark)
    assert logged == (kind == "user")
