#!/usr/bin/env bash
# Installs what building and the tests need and is missing, builds, and runs
# every test, the end-to-end ones in tmux included.
#
#   scripts/test.sh          # scripts/setup.sh --tests, then build and ctest
#   scripts/test.sh --undo   # removes what this script added to the system
#
# Beyond the Debian packages, which scripts/setup.sh names before it
# installs them, it changes nothing on the system: the sound tests run the
# program as the ordinary user `nobody`, and the polkit rule that lets rtkit
# grant that user real-time scheduling is read by the tests' own polkit
# alone (tests/e2e/real_time_kit.h).
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ${1:-} == --undo ]]; then
  as_root=()
  if [[ $(id -u) -ne 0 ]]; then as_root=(sudo); fi
  # Earlier versions of this script made a user of their own and a polkit
  # rule for it on the system.
  rule=/etc/polkit-1/rules.d/60-tgp-test-realtime.rules
  if [[ -e $rule ]]; then
    echo "Removing $rule"
    "${as_root[@]}" rm -f "$rule"
  fi
  if getent passwd tgp-test > /dev/null; then
    echo "Removing the user tgp-test"
    "${as_root[@]}" userdel tgp-test
  fi
  exec scripts/setup.sh --undo
fi

scripts/setup.sh --tests
scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"
