#!/usr/bin/env bash
# Runs shellcheck over every shell script of the tree: the files git tracks or would track
# whose name ends in .sh or whose first line starts them with sh or bash. A warning that is
# wrong for a line is silenced there, with a `# shellcheck disable=SCxxxx` and its reason.
#
#   tools/check-shell.sh
set -euo pipefail
cd "$(dirname "$0")/.."
command -v shellcheck >/dev/null || { echo "shellcheck missing: run tools/install-deps.sh" >&2; exit 1; }

scripts=()
while IFS= read -r -d '' f; do
  [ -f "$f" ] || continue  # tracked, but gone from the work tree
  case "$f" in
    *.sh) scripts+=("$f") ;;
    *) if head -n 1 "$f" | grep -Eq '^#!(/usr)?/bin/(env )?(ba)?sh( |$)'; then scripts+=("$f"); fi ;;
  esac
done < <(git ls-files -z -co --exclude-standard)

# -x: follows the files they source (their `# shellcheck source=` paths are from here).
shellcheck -x "${scripts[@]}"
echo "shellcheck: ${#scripts[@]} scripts, no finding"
