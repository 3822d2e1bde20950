#!/usr/bin/env bash
# Checks that every C and C++ source of the tree is laid out as .clang-format says; with
# --fix, rewrites the files that are not.
#
#   tools/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "clang-format missing: run tools/install-deps.sh" >&2; exit 1; }

files=()
while IFS= read -r -d '' f; do
  [ -f "$f" ] && files+=("$f")
done < <(git ls-files -z -co --exclude-standard -- '*.c' '*.h' '*.cpp' '*.hpp')

if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  echo "clang-format: ${#files[@]} files laid out"
else
  clang-format --dry-run --Werror "${files[@]}"
  echo "clang-format: ${#files[@]} files, all laid out as .clang-format says"
fi
