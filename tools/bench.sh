#!/usr/bin/env bash
# Builds the benchmarks optimised and runs them. Prints figures only: nothing is asserted.
#
#   tools/bench.sh           micro-benchmarks, then the server benchmark (about 12 minutes)
#   tools/bench.sh --quick   the same, shorter (about 5 minutes)
#   tools/bench.sh --load    only the load test, in full (a minute, on a sanitizer build)
#   tools/bench.sh --instructions
#                            only the instructions per request of the server benchmark's
#                            main configurations, counted by callgrind (about 8 minutes)
#
# Options starting with --benchmark_ go to the Google Benchmark programs. Every figure is
# also written into build-bench/bench-results/ (server-latest/ holds the last server
# benchmark's table.txt, table.md and chart.png).
set -euo pipefail
export LC_ALL=C.UTF-8
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"
results="$build/bench-results"

quick=0
load=0
instructions=0
bench_args=()
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    --load) load=1 ;;
    --benchmark_*) bench_args+=("$arg") ;;
    --instructions) instructions=1 ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench.sh: unknown option $arg (see tools/bench.sh --help)" >&2; exit 2 ;;
  esac
done

"$root/tools/install-deps.sh"

if ((load)); then
  # The sanitizer build of the modules, inside the benchmark's own build tree.
  asan="$build/asan"
  cmake -S "$root" -B "$asan" -DMOVARI_SANITIZE=ON -DMOVARI_BUILD_TESTS=ON >/dev/null
  cmake --build "$asan" -j "$(nproc)" \
    --target mod_auth_movari2 mod_require22 mod_movari_probe movari-mlso-token nss_movari_refuse
  cd "$root"
  MOVARI_BUILD_DIR="$asan" MOVARI_LOAD_SECONDS=60 \
    /usr/bin/python3 -m pytest -q -rA -p no:cacheprovider tests/load
  exit 0
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMOVARI_BUILD_BENCH=ON -DMOVARI_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target utf8_paths_bench auth_logic_bench user_search_bench \
  mod_auth_movari2 mod_require22 mod_movari_probe mod_movari_file_scan movari-mlso-token \
  pam_movari_delay_check
mkdir -p "$results"

if ((instructions)); then
  MOVARI_BUILD_DIR="$build" /usr/bin/python3 "$root/bench/server/instructions.py" | tee "$results/instructions.txt"
  exit 0
fi

min_time=()
scan_time=0.5
if ((quick)); then
  min_time=(--benchmark_min_time=0.1)
  scan_time=0.1
fi

echo "== path conversion (bytes of name per second)"
"$build/bench/utf8_paths_bench" "${min_time[@]}" "${bench_args[@]}" | tee "$results/utf8_paths.txt"
echo "== login cache and sign-on token search"
"$build/bench/auth_logic_bench" "${min_time[@]}" "${bench_args[@]}" | tee "$results/auth_logic.txt"
echo "== full-name search of the Linux accounts (100 and 16,000 accounts, through nss_wrapper)"
"$build/bench/user_search_bench" "${min_time[@]}" "${bench_args[@]}" | tee "$results/user_search.txt"
echo "== user-file and group-file scans, inside apache2 (1,000-line files)"
MOVARI_BUILD_DIR="$build" /usr/bin/python3 "$root/bench/server/file_scan.py" --min-time "$scan_time" |
  tee "$results/file_scan.txt"
echo "== failed logons beside other requests (PAM asking for a 2 s delay after each)"
MOVARI_BUILD_DIR="$build" /usr/bin/python3 "$root/bench/server/failed_logons.py" | tee "$results/failed_logons.txt"
echo "== refused logins by kind of name (a user-file name, a system account, an unknown name)"
MOVARI_BUILD_DIR="$build" /usr/bin/python3 "$root/bench/server/refusal_times.py" | tee "$results/refusal_times.txt"
echo "== server benchmark"
server_args=()
if ((quick)); then server_args=(--quick); fi
MOVARI_BUILD_DIR="$build" /usr/bin/python3 "$root/bench/server/server_bench.py" "${server_args[@]}"
