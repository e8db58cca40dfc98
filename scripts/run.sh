#!/usr/bin/env bash
# Installs what building and running need and is missing (not the tests'
# packages: scripts/test.sh adds those), builds the program and its
# companion, and starts the program from build/, where the companion
# HNTRUN.COM sits beside it. A build/ that is not configured yet is
# configured without the tests, which need packages this does not install.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [[ -f build/CMakeCache.txt ]]; then
  cmake -S . -B build
else
  cmake -S . -B build -DBUILD_TESTING=OFF
fi
cmake --build build -j"$(nproc)" --target tgp hntrun
cd build
exec ./tgp
