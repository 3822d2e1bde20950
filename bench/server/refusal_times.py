"""How long a refused login takes, by who the name is: a name in the user file with a wrong
password, a system account (through the PAM and NSS wrappers) with a wrong password, and a
name that no one has. One server with the end-to-end tests' settings and a user file of
bcrypt lines; the three kinds of request take turns, one at a time, each on a connection of
its own, for --rounds rounds after a warm-up. Prints each kind's median and 90th percentile
and the largest median over the smallest; nothing is asserted.

usage: refusal_times.py [--rounds N] [--cost C] [--lines N]
(MOVARI_BUILD_DIR names the build, as for the end-to-end tests: a build against 2.2 runs 2.2.)
"""
import argparse
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tests" / "httpd"))

import harness  # noqa: E402
from auth_helpers import basic, basic_location  # noqa: E402

# (kind, the name sent); the user file's name is its last line, read after all the others.
KINDS = [("in the user file", "user-last"), ("a system account", "sysuser"), ("unknown", "nobody-such")]
WARM_UP = 5


def bcrypt_line(user, cost):
    return subprocess.run(["htpasswd", "-n", "-i", "-B", "-C", str(cost), user], input=f"{user}-pw",
                          capture_output=True, text=True, check=True).stdout.strip() + "\n"


def run(rounds, cost, lines):
    users = "".join(bcrypt_line(f"user-{i}", cost) for i in range(lines - 1)) + bcrypt_line("user-last", cost)
    server = harness.Httpd(basic_location("/win", "MovariAuthUserFile {root}/users"),
                           accounts=[harness.Account("sysuser", "sys-pw")], files={"users": users}).start()
    try:
        times = {kind: [] for kind, _ in KINDS}
        for n in range(WARM_UP + rounds):
            for kind, user in KINDS[n % 3:] + KINDS[:n % 3]:
                start = time.perf_counter()
                r = server.request("/win", headers=[("Authorization", basic(user, "wrong-password"))])
                ms = (time.perf_counter() - start) * 1000.0
                if r.status != 401:
                    raise SystemExit(f"{user}: answered {r.status}, not 401")
                if n >= WARM_UP:
                    times[kind].append(ms)
        print(f"Apache {harness.HTTPD_VERSION[0]}.{harness.HTTPD_VERSION[1]}, a user file of {lines} bcrypt "
              f"lines (cost {cost}), {rounds} refusals of each kind:")
        medians = {}
        for kind, _ in KINDS:
            values = sorted(times[kind])
            medians[kind] = statistics.median(values)
            print(f"  {kind:18} median {medians[kind]:6.2f} ms, 90th percentile "
                  f"{values[int(len(values) * 0.9)]:6.2f} ms")
        print(f"  largest median / smallest: {max(medians.values()) / min(medians.values()):.2f}")
    finally:
        server.cleanup()


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--rounds", type=int, default=200)
    p.add_argument("--cost", type=int, default=5, help="bcrypt cost of the user file's hashes")
    p.add_argument("--lines", type=int, default=20, help="lines of the user file")
    a = p.parse_args()
    run(a.rounds, a.cost, a.lines)


if __name__ == "__main__":
    main()
