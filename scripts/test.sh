#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test, the end-to-end ones
# in tmux included.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The sound tests run the program and its sound server as an ordinary user
# too, as well as root: tgp-test, a system user with no password, no login
# shell and no home, created once. Switching to it takes root, so as any
# other user those tests skip, and nothing is created.
if [[ $(id -u) -eq 0 ]] && ! getent passwd tgp-test > /dev/null; then
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin tgp-test
fi
scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)" -LE soak
