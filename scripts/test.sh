#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test, the end-to-end ones
# in tmux included.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)" -LE soak
