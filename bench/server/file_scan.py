"""Runs the user-file and group-file scan benchmarks inside a real apache2: the module
mod_movari_file_scan (built beside mod_auth_movari2 with -DMOVARI_BUILD_BENCH=ON) runs
Google Benchmark in one request's thread over 1,000-line files, against the server's own
configuration-file reader; each lookup from the reading the module keeps and read through
as when nothing is kept.

usage: file_scan.py [--min-time SECONDS] [--format console|json]
(MOVARI_BUILD_DIR names the build, as for the end-to-end tests.)
"""
import argparse
import os
import pwd
import sys
import urllib.parse
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tests" / "httpd"))

import bench_files  # noqa: E402
import harness  # noqa: E402
from file_opens import wait_until_trusted  # noqa: E402

LINES = 1000


def run(min_time, fmt="console"):
    server = harness.Httpd(
        f'LoadModule movari_file_scan_module "{harness.MODULES / "mod_movari_file_scan.so"}"\n'
        "<Location /scan>\n  SetHandler movari-file-scan\n</Location>\n")
    try:
        users = bench_files.write_user_file(server.path("users"), LINES, bench_files.htpasswd_hash(
            bench_files.PASSWORD, "-B"))
        groups = bench_files.write_group_file(server.path("groups"), LINES)
        worker = harness.worker_user()
        if worker is not None:  # the /read runs set the files' times from the worker
            for path in (users, groups):
                os.chown(path, pwd.getpwnam(worker).pw_uid, -1)
        wait_until_trusted(users, groups)  # the module keeps what it reads of them
        server.start()
        query = urllib.parse.urlencode({"users": users, "groups": groups, "user": bench_files.USER,
                                        "min_time": min_time, "format": fmt})
        r = server.send_raw(f"GET /scan?{query} HTTP/1.0\r\n\r\n".encode(), timeout=600)
        if r.status != 200:
            raise RuntimeError(f"the scan benchmark answered {r.status}: {r.body.decode(errors='replace')}")
        return r.body.decode()
    finally:
        server.cleanup()


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--min-time", type=float, default=0.5)
    p.add_argument("--format", choices=("console", "json"), default="console")
    a = p.parse_args()
    print(run(a.min_time, a.format), end="")


if __name__ == "__main__":
    main()
