"""What failed logons cost the other requests: clients sending wrong passwords at once, over and
over, to a PAM stack whose module asks for pam_unix's 2 s failure delay, while an unprotected page is
fetched one request after another. Apache 2.4 with 16 workers (the end-to-end tests' MPM
settings); the figures are printed, nothing is asserted.

usage: failed_logons.py [--logons CLIENTS] [--rounds N]
(MOVARI_BUILD_DIR names the build, as for the end-to-end tests.)
"""
import argparse
import statistics
import sys
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tests" / "httpd"))

import harness  # noqa: E402
from accounts import pam_check_module_in  # noqa: E402
from auth_helpers import basic, basic_location  # noqa: E402

ACCOUNTS = [harness.Account("alice", "alice-pw", "Alice Liddell")]


def timed(call):
    start = time.perf_counter()
    result = call()
    return result, (time.perf_counter() - start) * 1000.0


def run(logons, rounds):
    # The check module asks for the delay after every attempt, as pam_unix does.
    server = harness.Httpd(basic_location("/win"), accounts=ACCOUNTS,
                           pam_check=pam_check_module_in(harness.BUILD)).start()
    try:
        quiet = [timed(lambda: server.request("/open"))[1] for _ in range(rounds)]
        failed = []
        stop = threading.Event()

        def wrong_passwords():
            while not stop.is_set():
                r, ms = timed(lambda: server.request("/win", headers=[("Authorization", basic("alice", "wrong"))]))
                failed.append((r.status, ms))

        threads = [threading.Thread(target=wrong_passwords) for _ in range(logons)]
        for t in threads:
            t.start()
        time.sleep(0.2)  # all of them under way
        busy = [timed(lambda: server.request("/open"))[1] for _ in range(rounds)]
        stop.set()
        for t in threads:
            t.join()
        statuses = sorted({status for status, _ in failed})
        print(f"{logons} clients sending wrong passwords, 16 workers: {len(failed)} answered {statuses} in "
              f"{statistics.median(ms for _, ms in failed):.1f} ms median, "
              f"{max(ms for _, ms in failed):.1f} ms at most (the module asks for 2,000 ms)")
        print(f"unprotected page, {rounds} requests alone:      median {statistics.median(quiet):.2f} ms, "
              f"max {max(quiet):.2f} ms")
        print(f"unprotected page, {rounds} requests beside them: median {statistics.median(busy):.2f} ms, "
              f"max {max(busy):.2f} ms")
    finally:
        server.cleanup()


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--logons", type=int, default=24, help="clients sending wrong passwords")
    p.add_argument("--rounds", type=int, default=50)
    a = p.parse_args()
    run(a.logons, a.rounds)


if __name__ == "__main__":
    main()
