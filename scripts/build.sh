#!/usr/bin/env bash
# Configures and builds everything into build/ (the program build/tgp, the
# companion build/HNTRUN.COM, the tests and the benchmarks).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DBUILD_TESTING=ON
cmake --build build -j"$(nproc)"
