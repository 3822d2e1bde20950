#!/usr/bin/env bash
# The long run of the libFuzzer targets (tests/fuzz/): builds them with clang, then runs
# one, several or all for a given time each, several at once, keeping every new input in a
# corpus folder outside the source tree, so that the next run goes on from there. Exits 1
# when a target found something, and prints how to reproduce it (docs/fuzzing.md).
set -euo pipefail

usage() {
  cat <<'EOF'
usage: tools/fuzz-long.sh [-t SECONDS] [-j JOBS] [-d DIR] [TARGET...]
  -t SECONDS  time of each target's run (default 600)
  -j JOBS     targets run at once (default: the CPUs, at most 8)
  -d DIR      the run's folder: DIR/corpus/<target>/ (kept between runs), DIR/findings/,
              DIR/logs/ (default ${XDG_CACHE_HOME:-~/.cache}/mod_auth_movari2-fuzz)
  TARGET      a target by its piece name (credentials, token_search, ...); default all
The build goes to MOVARI_FUZZ_BUILD_DIR (default build-fuzz-long/ in the clone).
EOF
}

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MOVARI_FUZZ_BUILD_DIR:-$root/build-fuzz-long}"
seconds=600
cpus="$(nproc)"
jobs=$((cpus < 8 ? cpus : 8))
dir="${XDG_CACHE_HOME:-$HOME/.cache}/mod_auth_movari2-fuzz"
while getopts "t:j:d:h" option; do
  case "$option" in
    t) seconds="$OPTARG" ;;
    j) jobs="$OPTARG" ;;
    d) dir="$OPTARG" ;;
    h) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ && "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz-long: -t and -j take positive whole numbers" >&2
  exit 2
fi

cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DMOVARI_BUILD_FUZZ=ON -DMOVARI_BUILD_MODULES=ON -DMOVARI_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$cpus" --target fuzz_targets >/dev/null

# piece, binary, seed folder, longest input: one line per target, written by the build.
declare -A binary seeds max_len
all=()
while IFS=$'\t' read -r piece bin seed_dir length; do
  binary[$piece]="$bin"; seeds[$piece]="$seed_dir"; max_len[$piece]="$length"
  all+=("$piece")
done <"$build/tests/fuzz/fuzz_targets.tsv"

chosen=("$@")
if [ ${#chosen[@]} -eq 0 ]; then
  chosen=("${all[@]}")
fi
for piece in "${chosen[@]}"; do
  if [ -z "${binary[$piece]+set}" ]; then
    echo "fuzz-long: no target '$piece' (targets: ${all[*]})" >&2
    exit 2
  fi
done

mkdir -p "$dir/findings" "$dir/logs"
dir="$(cd "$dir" && pwd)"
declare -A piece_of=() status=()
# Ends the targets this script started, on Ctrl-C or a kill.
# shellcheck disable=SC2317  # reached through the trap only
stop() {
  for pid in "${!piece_of[@]}"; do kill "$pid" 2>/dev/null || true; done
  exit 130
}
trap stop INT TERM

start() {
  local piece="$1"
  mkdir -p "$dir/corpus/$piece"
  # -timeout: no input of these parsers takes a second; a slow one is a finding too.
  "${binary[$piece]}" -max_total_time="$seconds" -max_len="${max_len[$piece]}" -timeout=10 \
    -use_value_profile=1 -print_final_stats=1 -artifact_prefix="$dir/findings/$piece-" \
    "$dir/corpus/$piece" "${seeds[$piece]}" >"$dir/logs/$piece.log" 2>&1 &
  piece_of[$!]="$piece"
}

# Waits for one target to end and keeps its exit status.
reap() {
  local pid code=0
  wait -n -p pid "${!piece_of[@]}" || code=$?
  status[${piece_of[$pid]}]=$code
  unset "piece_of[$pid]"
}

echo "fuzz-long: ${#chosen[@]} target(s), ${seconds} s each, $jobs at once; logs in $dir/logs"
for piece in "${chosen[@]}"; do
  while [ ${#piece_of[@]} -ge "$jobs" ]; do reap; done
  start "$piece"
done
while [ ${#piece_of[@]} -gt 0 ]; do reap; done

found=0
for piece in "${chosen[@]}"; do
  log="$dir/logs/$piece.log"
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  corpus="$(find "$dir/corpus/$piece" -type f | wc -l)"
  if [ "${status[$piece]}" -eq 0 ]; then
    echo "$piece: nothing found (${runs:-?} inputs, corpus of $corpus)"
    continue
  fi
  found=1
  crash="$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)"
  echo "$piece: FINDING (exit ${status[$piece]}), log $log"
  grep -m 3 -E 'property failed|ERROR: |runtime error|SUMMARY' "$log" | sed 's/^/  /' || true
  if [ -n "$crash" ]; then
    echo "  reproduce: ${binary[$piece]} $crash"
  fi
done
exit "$found"
