#!/usr/bin/env bash
# Configures and builds everything into build/ (the program build/tgp and
# the companion build/HNTRUN.COM).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build
cmake --build build -j"$(nproc)"
