"""Server benchmark: requests per second and latency of mod_auth_movari2 beside Apache's
stock authentication modules, each configuration in an apache2 (2.4, event MPM) of its own
on 127.0.0.1, driven by wrk for a bounded time. The configurations run in turn, each pair
next to each other and in alternating order, and the whole round is repeated, so that the
spread over the repeats shows the machine's noise. Figures only: nothing is asserted about
speed; a run whose answers are not the expected ones fails the benchmark instead.

usage: server_bench.py [--quick] [--repeats N] [--duration S] [--only REGEX] [--out DIR]
(MOVARI_BUILD_DIR names the module build, as for the end-to-end tests.)
"""
import argparse
import datetime
import grp
import os
import platform
import pwd
import re
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
sys.path.insert(0, str(REPO / "tests" / "httpd"))

import configurations  # noqa: E402
import harness  # noqa: E402
from file_opens import wait_until_trusted  # noqa: E402

TOKEN_TOOL = harness.BUILD / "programs" / "mlso_token" / "movari-mlso-token"
PAGE_TEXT = ("<html><body><p>" + "The same static page for every configuration. " * 20 + "</p></body></html>\n")


# Threads per worker process, and wrk connections per process: a process with more
# connections than threads closes idle keep-alive connections, which wrk counts as errors.
THREADS = 32
CONNECTIONS_PER_PROCESS = 8


class BenchServer(harness.Httpd):
    """One configuration's server: the harness's process handling with a configuration of
    the benchmark's own (no probe handler, no access log, several worker processes)."""

    def __init__(self, config, cpus):
        super().__init__("", accounts=config.accounts)
        self.config = config
        self.cpus = cpus
        page = self.root / "htdocs" / configurations.PAGE.lstrip("/")
        page.parent.mkdir(parents=True, exist_ok=True)
        page.write_text(PAGE_TEXT)
        os.chmod(page.parent, 0o755)
        if config.make_files is not None:
            config.make_files(self.root)

    def config_text(self):
        c = self.config
        base = ["mpm_event", "mime", "log_config"] + c.modules
        load = [(f"{n}_module", harness.module_file(n)) for n in base]
        if c.movari:
            load += [("require22_module", harness.MODULES / "mod_require22.so"),
                     ("auth_movari_module", harness.MODULES / "mod_auth_movari2.so")]
        lines = [f'ServerRoot "{self.root}"', f"Listen 127.0.0.1:{self.port}", "ServerName 127.0.0.1",
                 f'PidFile "{self.root}/httpd.pid"', f'ErrorLog "{self.root}/error.log"', "LogLevel warn",
                 f'DefaultRuntimeDir "{self.root}/run"']
        lines += [f'LoadModule {n} "{p}"' for n, p in load if p is not None]
        user = harness.worker_user()
        if user is not None:
            lines += [f"User {user}", f"Group {grp.getgrgid(pwd.getpwnam(user).pw_gid).gr_name}"]
        # One worker process per server CPU (each has its own listener thread, which a few
        # fat processes would make the bottleneck), all living through the run: none is
        # started or stopped while wrk measures.
        p, t = server_processes(), THREADS
        lines += [f"StartServers {p}", f"ServerLimit {p}", f"ThreadLimit {t}", f"ThreadsPerChild {t}",
                  f"MaxRequestWorkers {p * t}", f"MinSpareThreads {t}", f"MaxSpareThreads {p * t}",
                  "MaxConnectionsPerChild 0", "KeepAlive On", "MaxKeepAliveRequests 0", "KeepAliveTimeout 15",
                  "TypesConfig /etc/mime.types", f'DocumentRoot "{self.root}/htdocs"', c.server_lines]
        if c.side != "none":
            lines += ["<Location /site>", "  AuthType Basic", '  AuthName "bench"']
            lines += ["  " + l for l in c.location.splitlines()]
            lines += ["</Location>"]
        return "\n".join(lines) + "\n"

    def _spawn(self, args, **kw):
        command = [harness.APACHE, *args]
        if self.cpus:
            command = ["taskset", "-c", self.cpus] + command
        return subprocess.Popen(command, cwd=self.root, env=self.server_env(), start_new_session=True, **kw)


# ---- load -------------------------------------------------------------------------------

def cpu_list(cpus):
    """CPU numbers as taskset writes them: "0-11,14"."""
    runs = []
    for c in cpus:
        if runs and c == runs[-1][1] + 1:
            runs[-1][1] = c
        else:
            runs.append([c, c])
    return ",".join(f"{a}-{b}" if a != b else str(a) for a, b in runs)


def cpu_split():
    """(server CPUs, wrk CPUs, wrk threads), CPUs as taskset lists: on four or more usable
    cores the load generator gets its own, a quarter of them (at most four), so that it does
    not steal the server's; on fewer both share them all."""
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) < 4:
        return "", "", 1
    k = min(4, len(cpus) // 4)
    return cpu_list(cpus[:-k]), cpu_list(cpus[-k:]), k


def server_processes():
    """One worker process per server CPU, at least two."""
    n = len(os.sched_getaffinity(0))
    return max(2, n - cpu_split()[2]) if n >= 4 else 2


def default_connections():
    return server_processes() * CONNECTIONS_PER_PROCESS


def write_requests(path, by_second):
    with open(path, "w") as f:
        for second, headers in by_second.items():
            f.write("\t".join([str(second)] + [f"{k}: {v}" for k, v in headers]) + "\n")


def run_wrk(server, requests_file, seconds, connections, threads, cpus):
    command = ["wrk", "-t", str(threads), "-c", str(connections), "-d", f"{seconds}s", "--timeout", "10s",
               "-s", str(HERE / "wrk_stats.lua"), f"http://127.0.0.1:{server.port}",
               "--", configurations.PAGE, str(requests_file)]
    if cpus:
        command = ["taskset", "-c", cpus] + command
    out = subprocess.run(command, capture_output=True, text=True, timeout=seconds + 60)
    m = re.search(r"^wrk-result (.*)$", out.stdout, re.M)
    if out.returncode != 0 or m is None:
        raise RuntimeError(f"wrk failed ({out.returncode}):\n{out.stdout}\n{out.stderr}")
    figures = {k: int(v) for k, v in (kv.split("=") for kv in m.group(1).split())}
    figures["rps"] = figures["requests"] / (figures["duration_us"] / 1e6)
    return figures


def worker_memory_mib(server):
    """The largest resident memory among the server's worker processes, in MiB: what one
    process holds with the configuration's files read."""
    largest = 0
    for status in Path("/proc").glob("[0-9]*/status"):
        try:
            fields = dict(line.split(":", 1) for line in status.read_text().splitlines() if ":" in line)
        except OSError:
            continue  # gone meanwhile
        if int(fields.get("PPid", "0")) == server.proc.pid and "VmRSS" in fields:
            largest = max(largest, int(fields["VmRSS"].split()[0]))
    return largest / 1024


def first_after_change_ms(server, config, by_second):
    """How long the first request takes after the configuration's account file changed (and
    has become old enough for the module to keep what it reads): the file is read anew."""
    if config.account_file is None:
        return None
    path = server.root / config.account_file
    os.utime(path)
    wait_until_trusted(path)
    headers = by_second["*"] if "*" in by_second else by_second[int(time.time())]
    started = time.perf_counter()
    r = server.request(configurations.PAGE, headers=headers)
    took = (time.perf_counter() - started) * 1000
    if r.status != 200:
        raise RuntimeError(f"{config.key}: the request after a change got {r.status}")
    return took


def check_answers(server, config, by_second):
    """The load's requests get the page, the refused request gets 401: the configuration
    guards what it should, and lets in whom it should."""
    headers = by_second["*"] if "*" in by_second else by_second[int(time.time())]
    r = server.request(configurations.PAGE, headers=headers)
    if r.status != 200 or r.body.decode(errors="replace") != PAGE_TEXT:
        raise RuntimeError(f"{config.key}: the load's request got {r.status}, not the page\n{server.error_log()[-2000:]}")
    if config.bad:
        r = server.request(configurations.PAGE, headers=config.bad)
        if r.status != 401:
            raise RuntimeError(f"{config.key}: the request that must be refused got {r.status}")


def measure(config, options, workdir):
    server_cpus, wrk_cpus, threads = cpu_split()
    server = BenchServer(config, server_cpus)
    try:
        server.start()
        if config.token_offset is not None:
            now = int(time.time())
            window = range(now - 1, now + options.warmup + options.duration + 15)
            by_second = configurations.token_headers(options.token_tool, server.root / "secret",
                                                     config.token_offset, window)
        else:
            by_second = config.good
        requests_file = workdir / f"{config.key}.requests"
        write_requests(requests_file, by_second)
        check_answers(server, config, by_second)
        if options.warmup > 0:
            run_wrk(server, requests_file, options.warmup, options.connections or default_connections(), threads, wrk_cpus)
        figures = run_wrk(server, requests_file, options.duration, options.connections or default_connections(), threads,
                          wrk_cpus)
        socket_errors = figures["connect"] + figures["read"] + figures["write"] + figures["timeout"]
        if figures["status"] > 0 or socket_errors > figures["requests"] / 100:
            raise RuntimeError(f"{config.key}: {figures['status']} answers were not 2xx and {socket_errors} "
                               f"requests failed\n{server.error_log()[-2000:]}")
        figures["rss_mib"] = worker_memory_mib(server)
        figures["changed_ms"] = first_after_change_ms(server, config, by_second)
        return figures
    finally:
        server.cleanup()


# ---- results ----------------------------------------------------------------------------

def summarise(configs, runs):
    """Per configuration: median, min and max of the requests per second, the medians of
    p50 and p99, and the ratios to the stock counterpart and to the ceiling."""
    rows = []
    by_key = {}
    for c in configs:
        figures = runs.get(c.key, [])
        if not figures:
            continue
        rps = [f["rps"] for f in figures]
        row = {"config": c, "median": statistics.median(rps), "low": min(rps), "high": max(rps),
               "p50_ms": statistics.median(f["p50_us"] for f in figures) / 1000,
               "p99_ms": statistics.median(f["p99_us"] for f in figures) / 1000, "runs": len(rps),
               "rss_mib": statistics.median(f["rss_mib"] for f in figures),
               "changed_ms": (statistics.median(f["changed_ms"] for f in figures)
                              if figures[0]["changed_ms"] is not None else None)}
        rows.append(row)
        by_key[c.key] = row
    ceiling = by_key.get("ceiling")
    for row in rows:
        c = row["config"]
        row["vs_ceiling"] = row["median"] / ceiling["median"] if ceiling else None
        stock = next((r for r in rows if r["config"].scenario == c.scenario and r["config"].side == "stock"), None)
        row["vs_stock"] = row["median"] / stock["median"] if c.movari and stock else None
        row["verdict"] = ""
        if c.movari and stock and min(row["runs"], stock["runs"]) >= 2:  # one run shows no noise
            if row["high"] < stock["low"]:
                row["verdict"] = "slower"
            elif row["low"] > stock["high"]:
                row["verdict"] = "faster"
            else:
                row["verdict"] = "within noise"
    return rows


def by_size(rows):
    """This module's rate with its largest file of a kind beside its rate with the 10-line one."""
    median = {r["config"].key: r["median"] for r in rows}
    lines = []
    for family, small, large in (("user file, SHA1", "file-SHA1-10", "file-SHA1-100000"),
                                 ("user file, bcrypt", "file-bcrypt-10", "file-bcrypt-100000"),
                                 ("group file", "group-10", "group-10000")):
        if small in median and large in median:
            lines.append(f"{family}: the largest file serves {median[large] / median[small]:.2f} of the "
                         f"10-line file's rate")
    return "\n" + "\n".join(lines) + "\n" if lines else ""


def table(rows, markdown=False):
    head = ["configuration", "modules", "req/s (median)", "spread (min–max)", "p50 ms", "p99 ms", "vs stock",
            "vs ceiling", "against stock", "worker MiB", "after a change ms"]
    body = []
    for r in rows:
        c = r["config"]
        side = {"movari": "mod_auth_movari2", "stock": "stock", "none": "none"}[c.side]
        body.append([c.scenario, side, f"{r['median']:,.0f}", f"{r['low']:,.0f}–{r['high']:,.0f}",
                     f"{r['p50_ms']:.2f}", f"{r['p99_ms']:.2f}",
                     f"{r['vs_stock']:.2f}" if r["vs_stock"] is not None else "",
                     f"{r['vs_ceiling']:.3f}" if r["vs_ceiling"] is not None else "", r["verdict"],
                     f"{r['rss_mib']:.1f}", f"{r['changed_ms']:.1f}" if r["changed_ms"] is not None else ""])
    if markdown:
        lines = ["| " + " | ".join(head) + " |", "|" + "|".join("---" for _ in head) + "|"]
        lines += ["| " + " | ".join(b) + " |" for b in body]
        return "\n".join(lines) + "\n"
    widths = [max(len(x[i]) for x in [head] + body) for i in range(len(head))]
    fmt = lambda cells: "  ".join(v.ljust(w) if i < 2 else v.rjust(w) for i, (v, w) in enumerate(zip(cells, widths)))
    return "\n".join([fmt(head), "  ".join("-" * w for w in widths)] + [fmt(b) for b in body]) + "\n"


def machine_description(options):
    model = ""
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                model = line.partition(":")[2].strip()
                break
    except OSError:
        pass
    memory = ""
    try:
        kib = int(Path("/proc/meminfo").read_text().split()[1])
        memory = f"{kib / 1024 / 1024:.0f} GiB"
    except (OSError, ValueError, IndexError):
        pass
    server_cpus, wrk_cpus, threads = cpu_split()
    load = " ".join(f"{x:.1f}" for x in os.getloadavg())
    return (f"{datetime.date.today()}: {os.cpu_count()} × {model or platform.machine()}, {memory}, "
            f"Linux {platform.release()}, {harness.SERVER_NAME} (event MPM, {server_processes()} × {THREADS} threads"
            f"{', CPUs ' + server_cpus if server_cpus else ''}); wrk {threads} thread(s), "
            f"{options.connections or default_connections()} connections{', CPUs ' + wrk_cpus if wrk_cpus else ''}; "
            f"{options.repeats} × {options.duration} s per configuration; load average at start {load}")


def chart(rows, out_dir):
    """A PNG beside the table: median requests per second with the spread, by scenario."""
    if shutil.which("gnuplot") is None:
        print("server_bench: gnuplot is missing (tools/install-deps.sh installs it): no chart", file=sys.stderr)
        return None
    scenarios = []
    for r in rows:
        if r["config"].scenario not in scenarios:
            scenarios.append(r["config"].scenario)
    data = out_dir / "chart.tsv"
    with data.open("w") as f:
        for s in scenarios:
            cells = [f'"{s}"']
            for side in ("movari", "stock", "none"):
                r = next((x for x in rows if x["config"].scenario == s and x["config"].side == side), None)
                cells += [f"{r['median']:.1f}", f"{r['low']:.1f}", f"{r['high']:.1f}"] if r else ["-", "-", "-"]
            f.write("\t".join(cells) + "\n")
    png = out_dir / "chart.png"
    subprocess.run(["gnuplot", "-e", f"data='{data}'; out='{png}'", str(HERE / "chart.gp")],
                   check=True)
    return png


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--quick", action="store_true", help="2 repeats of 2 s (the full run: 3 of 5 s), 1 s warm-up")
    p.add_argument("--repeats", type=int)
    p.add_argument("--duration", type=int, help="whole seconds measured per run")
    p.add_argument("--warmup", type=int, help="whole seconds of load before each measured run")
    p.add_argument("--connections", type=int, help=f"wrk connections (default: {CONNECTIONS_PER_PROCESS} per server process)")
    p.add_argument("--only", help="run only the configurations whose key matches this regular expression")
    p.add_argument("--out", help="results folder (default: bench-results/ in the build)")
    p.add_argument("--token-tool", default=str(TOKEN_TOOL))
    options = p.parse_args()
    options.repeats = options.repeats or (2 if options.quick else 3)
    options.duration = options.duration or (2 if options.quick else 5)
    options.warmup = options.warmup if options.warmup is not None else 1

    stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
    out_dir = Path(options.out or harness.BUILD / "bench-results" / f"server-{stamp}")
    out_dir.mkdir(parents=True, exist_ok=True)
    workdir = out_dir / "work"
    workdir.mkdir(exist_ok=True)

    configs = configurations.all_configurations()
    if options.only:
        keep = re.compile(options.only)
        configs = [c for c in configs if c.key == "ceiling" or keep.search(c.key)]

    machine = machine_description(options)
    print(f"server_bench: {len(configs)} configurations × {options.repeats} repeats; results in {out_dir}")
    runs = {}
    with (out_dir / "runs.tsv").open("w") as raw:
        raw.write("repeat\tconfiguration\trequests\tseconds\treq_per_s\tp50_us\tp99_us\tsocket_errors\t"
              "worker_mib\tafter_change_ms\n")
        for repeat in range(options.repeats):
            # Pairs stay next to each other; every other round runs each pair the other way round.
            order = configs if repeat % 2 == 0 else _swap_pairs(configs)
            for c in order:
                f = measure(c, options, workdir)
                runs.setdefault(c.key, []).append(f)
                changed = f"{f['changed_ms']:.1f}" if f["changed_ms"] is not None else ""
                raw.write(f"{repeat}\t{c.key}\t{f['requests']}\t{f['duration_us'] / 1e6:.2f}\t{f['rps']:.1f}\t"
                          f"{f['p50_us']}\t{f['p99_us']}\t{f['connect'] + f['read'] + f['write'] + f['timeout']}\t"
                          f"{f['rss_mib']:.1f}\t{changed}\n")
                raw.flush()
                print(f"  round {repeat + 1}/{options.repeats}  {c.key:<24} {f['rps']:>10,.0f} req/s  "
                      f"p50 {f['p50_us'] / 1000:.2f} ms  p99 {f['p99_us'] / 1000:.2f} ms  "
                      f"worker {f['rss_mib']:.1f} MiB", flush=True)
    shutil.rmtree(workdir, ignore_errors=True)

    rows = summarise(configs, runs)
    text = table(rows) + by_size(rows)
    (out_dir / "table.txt").write_text(machine + "\n\n" + text)
    (out_dir / "table.md").write_text(machine + "\n\n" + table(rows, markdown=True) + by_size(rows))
    png = chart(rows, out_dir)
    latest = out_dir.parent / "server-latest"
    if latest.is_symlink() or not latest.exists():
        if latest.is_symlink():
            latest.unlink()
        latest.symlink_to(out_dir.name)
    print()
    print(machine)
    print()
    print(text, end="")
    print(f"\ntable: {out_dir / 'table.txt'} (Markdown: table.md); chart: {png or 'none'}; every run: runs.tsv")


def _swap_pairs(configs):
    out = list(configs)
    i = 0
    while i + 1 < len(out):
        if out[i].scenario == out[i + 1].scenario:
            out[i], out[i + 1] = out[i + 1], out[i]
            i += 2
        else:
            i += 1
    return out


if __name__ == "__main__":
    main()
