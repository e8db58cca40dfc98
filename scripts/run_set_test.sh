#!/usr/bin/env bash
# A new user's first run with the run set alone: clones the committed tree
# into a scratch folder and starts its scripts/run.sh there in tmux at
# 80x25, which must reach the intro. Then checks that the run set of
# scripts/setup.sh is what that build took: every pkg-config module
# CMakeLists.txt requires comes from a package of the run set, and the
# configure neither looked for GoogleTest nor for tmux, which only the
# tests' set brings. The packages must be installed already.
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=scripts/scratch_tmux.sh
source scripts/scratch_tmux.sh run-set

fail() {
  echo "run set test: $*" >&2
  exit 1
}

git clone --quiet . "$work/clone"
tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -c "$work/clone" \
  "env SDL_AUDIODRIVER=dummy scripts/run.sh; sleep 600"
socket_path=$(tmux -L "$socket" display-message -p '#{socket_path}')
deadline=$((SECONDS + 600))
until tmux -L "$socket" capture-pane -p 2> /dev/null | sed -n 16p | grep -q presentation; do
  if ((SECONDS > deadline)); then
    tmux -L "$socket" capture-pane -p -S -50 >&2 || true
    fail "no intro within 600 s"
  fi
  sleep 0.2
done
echo "run set test: scripts/run.sh reached the intro from a fresh clone"

mapfile -t run_set < <(scripts/setup.sh --list)
cache=$work/clone/build/CMakeCache.txt
grep -q '^BUILD_TESTING:BOOL=OFF$' "$cache" || fail "build/ was configured with the tests"
! grep -q '^GTest_DIR:\|^TMUX_PROGRAM:' "$cache" || fail "the configure looked for a test package"
modules=$(sed -n 's/^pkg_check_modules([A-Z0-9_]* REQUIRED \(IMPORTED_TARGET \)\?\(.*\))$/\2/p' \
  CMakeLists.txt)
[[ -n $modules ]] || fail "no pkg-config module found in CMakeLists.txt"
for module in $modules; do
  package=$(dpkg-query -S "$(pkg-config --path "$module")" | cut -d: -f1)
  printf ' %s\n' "${run_set[@]}" | grep -qx " $package" ||
    fail "pkg-config module $module comes from $package, which is not in the run set"
  echo "run set test: $module from $package"
done
echo "run set test: passed"
