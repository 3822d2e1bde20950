"""What a refused name costs: a name the user file does not hold is checked against a
stand-in of the file's costliest hash (same kind, same cost, matched by no password), so
that its refusal takes as long as a wrong password of a name the file holds and its time
does not tell who the file holds. The checks are seen through a crypt_r that records the
hash of each call (preloaded into the server), not timed: the figures are a benchmark's
(bench/server/refusal_times.py)."""
import pytest

from auth_helpers import attempt, basic, basic_location, htpasswd_line
from file_opens import FileOpens, make_fresh, wait_until_trusted
from harness import BUILD, IS_WINDOWS, Account

pytestmark = pytest.mark.skipif(IS_WINDOWS, reason="crypt_r is recorded on Linux only (Windows' "
                                                   "APR checks these hashes without it)")

RECORDER = BUILD / "tests" / "httpd" / "probe" / "libmovari_crypt_record.so"


# "scanned": the file is made young before each request, so that each reads it as it goes;
# "kept": it is old enough to keep, read once, and each request answers from that reading.
@pytest.mark.parametrize("reading", ["scanned", "kept"])
def test_a_name_the_file_does_not_hold_is_checked_against_its_costliest_hash(httpd_config,
                                                                             reading):
    alice = htpasswd_line("alice", "alice-pw", "-5")     # SHA-512 crypt, 5,000 rounds
    bob = htpasswd_line("bob", "bob-pw", "-2")           # SHA-256 crypt, 5,000 rounds: costlier
    carol = htpasswd_line("carol", "carol-pw", "-s")     # SHA-1, which APR checks itself
    s = httpd_config(basic_location("/win", "MovariAuthUserFile {root}/users"),
                     accounts=[Account("sysuser", "sys-pw")], files={"users": alice + bob + carol})
    record = s.worker_dir("crypt") / "calls"
    record.touch(mode=0o666)
    record.chmod(0o666)  # the workers' user writes it; the test empties it
    s.env["MOVARI_CRYPT_RECORD"] = str(record)
    s.preload.append(str(RECORDER))
    s.start()
    users = s.path("users")
    if reading == "kept":
        wait_until_trusted(users)
        attempt(s, "/win", basic("nobody", "warm-up"))
    reads = FileOpens(users, reads=True)
    bobs_hash = bob.strip().split(":")[1]
    stand_in = bobs_hash[:-1] + ("/" if bobs_hash[-1] == "." else ".")
    for user, checked in [("nobody", [stand_in]),                     # no such account anywhere
                          ("sysuser", [stand_in]),                    # a system account
                          ("alice", [alice.strip().split(":")[1]]),   # in the file
                          ("carol", [])]:
        if reading == "scanned":
            make_fresh(users)
        record.write_text("")
        r, _, errors = attempt(s, "/win", basic(user, "wrong-pw"))
        assert r.status == 401, errors
        assert record.read_text().splitlines() == checked, user
    read = reads.count()
    reads.close()
    assert (read == 0) == (reading == "kept")
