#!/usr/bin/env bash
# Sets up what is missing, builds, and starts the program from build/,
# where the companion HNTRUN.COM sits beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
cd build
exec ./tgp
