# shellcheck shell=bash
# The checks of tools/test-package.sh and tools/test-package-root.sh, sourced by both, and the
# copy of the source they build from. The caller sets out (the folder for the log of each
# check), passed and failed.
# shellcheck disable=SC2154  # out is the caller's, as said above

check() {  # check DESCRIPTION COMMAND...: one line PASS or FAIL, the command's output on FAIL
  local what="$1"
  shift
  if "$@" >"$out/check.log" 2>&1; then
    echo "PASS  $what"
    passed=$((passed + 1))
  else
    echo "FAIL  $what"
    sed 's/^/      /' "$out/check.log" | tail -n 20
    failed=$((failed + 1))
  fi
}

refused_with() {  # refused_with TEXT COMMAND...: the command fails and says TEXT
  local said
  if said="$("${@:2}" 2>&1)"; then echo "not refused: $said"; return 1; fi
  grep -qF -- "$1" <<<"$said" || { echo "refused, but said: $said"; return 1; }
}

source_copy() {  # source_copy REPO DIR: the files git tracks or would track, into DIR
  mkdir -p "$2"
  (cd "$1" && git ls-files -z -co --exclude-standard | while IFS= read -r -d '' f; do
     [ -e "$f" ] && printf '%s\0' "$f"
   done | tar --null -T - -cf -) | tar -xf - -C "$2"
}
