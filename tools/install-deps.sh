#!/usr/bin/env bash
# Installs, idempotently, every Debian package the build, the demo and the tests need.
# Safe to run again: packages already present are not touched and apt is not even asked.
set -euo pipefail

packages=(
  # build
  cmake g++ make pkg-config
  apache2 apache2-dev libapr1-dev libaprutil1-dev
  # unit tests, benchmarks, fuzzing
  googletest libgtest-dev libbenchmark-dev clang libclang-rt-14-dev
  # end-to-end tests
  apache2-utils python3-pytest
  # Windows cross build of the runtime file layer, run under wine
  mingw-w64 g++-mingw-w64-x86-64 wine64 wine
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# npm comes with Node.js; the machine may carry its own Node.js build instead of Debian's.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if ((${#missing[@]})); then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  echo "installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
