"""Instructions per request, counted by valgrind's callgrind: a figure that, unlike requests
per second, does not move with whatever else the machine is doing, for telling a real
difference between this module and its stock counterpart from noise. Each configuration
of the server benchmark runs in one apache2 process (-X) under callgrind and is sent a few
requests, then more; the difference of the two totals divided by the difference of the
counts is the cost of one request, start-up and shut-down excluded. Slow: about ten
seconds per configuration. The stock modules read the large files on every request: they
are sent 2 and 6 requests, which is plenty at their cost.

The cost of the first request after a change of the large files is counted the same way:
before each request the file is changed (its times set anew) and left until the module may
keep it again, so that every request reads it anew.

usage: instructions.py [--only REGEX] [--changes REGEX] [--requests N] [--keep DIR]
(--keep keeps the callgrind files, for callgrind_annotate.)
"""
import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tests" / "httpd"))

import configurations  # noqa: E402
import harness  # noqa: E402
import server_bench  # noqa: E402
from file_opens import wait_until_trusted  # noqa: E402

DEFAULT = (r"^(stock-)?(file-SHA1-(10|1000|100000)|group-(10|1000|10000))$|^(ceiling|floor)$"
           r"|^(mlso-0|public-cookie|cache-hit|stock-socache)$")
CHANGES = r"^(file-SHA1-100000|group-10000)$"


class CountedServer(server_bench.BenchServer):
    """One process under callgrind (the event MPM's threads, all in it)."""

    def __init__(self, config, out_file):
        super().__init__(config, "")
        self.out_file = out_file

    def _spawn(self, args, **kw):
        command = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={self.out_file}", harness.APACHE, "-X",
                   *args]
        return subprocess.Popen(command, cwd=self.root, env=self.server_env(), start_new_session=True, **kw)

    def _wait_ready(self):
        deadline = time.monotonic() + 120  # valgrind starts the server slowly
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                return False
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=0.5):
                    return True
            except OSError:
                time.sleep(0.2)
        return False


def total_instructions(path):
    for line in Path(path).read_text().splitlines():
        if line.startswith(("summary:", "totals:")):
            return int(line.split()[1])
    raise RuntimeError(f"{path} holds no total")


def requests_of(config, requests):
    """The shorter and the longer run's requests."""
    if config.side == "stock" and re.search(r"-10000+$", config.key):
        return 2, 6
    return 20, requests


def count(config, requests, out_file, changed=False):
    """The instructions of a server's whole life with `requests` requests; with `changed`,
    the configuration's account file changes before each."""
    server = CountedServer(config, out_file)
    try:
        server.start()
        # callgrind creates its file at start, as the caller, and writes it at exit, by when
        # a server started by root runs as its worker user.
        Path(out_file).chmod(0o666)
        if config.token_offset is not None:
            now = int(time.time())
            by_second = configurations.token_headers(server_bench.TOKEN_TOOL, server.root / "secret",
                                                     config.token_offset, range(now - 1, now + 600))
        else:
            by_second = config.good
        for _ in range(requests):
            if changed:
                path = server.root / config.account_file
                os.utime(path)
                wait_until_trusted(path)
            headers = by_second["*"] if "*" in by_second else by_second[int(time.time())]
            r = server.request(configurations.PAGE, headers=headers)
            if r.status != 200:
                raise RuntimeError(f"{config.key}: {r.status}\n{server.error_log()[-2000:]}")
    finally:
        server.cleanup()
    return total_instructions(out_file)


def figure(ratio):
    """Two decimals, or three significant digits for a ratio below 0.1."""
    return f"{ratio:.2f}" if ratio >= 0.1 else f"{ratio:.3g}"


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--only", default=DEFAULT, help="configurations whose key matches this regular expression")
    p.add_argument("--changes", default=CHANGES,
                   help="configurations whose first request after a change is counted (empty: none)")
    p.add_argument("--requests", type=int, default=200, help="requests of the longer run (the shorter sends 20)")
    p.add_argument("--keep", help="folder for the callgrind files (default: a temporary one, removed)")
    options = p.parse_args()
    keep = Path(options.keep) if options.keep else Path(tempfile.mkdtemp(prefix="movari-callgrind-"))
    keep.mkdir(parents=True, exist_ok=True)
    keep.chmod(0o755)  # the server's worker user writes the counts at exit

    every = configurations.all_configurations()
    configs = [c for c in every if re.search(options.only, c.key)]
    costs = {}
    print(f"{'configuration':<40} {'instructions per request':>26}")
    for c in configs:
        few, many = requests_of(c, options.requests)
        low = count(c, few, keep / f"{c.key}.{few}.out")
        high = count(c, many, keep / f"{c.key}.{many}.out")
        costs[c.key] = (high - low) / (many - few)
        ours = next((k for k in costs if k != c.key and c.side == "stock"
                     and next(x for x in configs if x.key == k).scenario == c.scenario), None)
        ratio = f"{figure(costs[ours] / costs[c.key])} (this module / stock)" if ours else ""
        if not ratio and "ceiling" in costs and c.key != "ceiling" and (c.side == "movari" or c.key == "floor"):
            ratio = f"{figure(costs[c.key] / costs['ceiling'])} (of the ceiling)"
        print(f"{c.key:<40} {costs[c.key]:>26,.0f}  {ratio}", flush=True)
    for c in (c for c in every if options.changes and re.search(options.changes, c.key)):
        low = count(c, 1, keep / f"{c.key}.changed.1.out", changed=True)
        high = count(c, 4, keep / f"{c.key}.changed.4.out", changed=True)
        cost = (high - low) / 3
        print(f"{c.key + ', first request after a change':<40} {cost:>26,.0f}", flush=True)
    if not options.keep:
        shutil.rmtree(keep, ignore_errors=True)


if __name__ == "__main__":
    main()
