#!/usr/bin/env bash
# Sets up what is missing, builds the program and its companion (not the
# tests: scripts/test.sh builds those), and starts the program from build/,
# where the companion HNTRUN.COM sits beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build
cmake --build build -j"$(nproc)" --target tgp hntrun
cd build
exec ./tgp
