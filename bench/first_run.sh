#!/usr/bin/env bash
# A new user's first run: clones this repository into a scratch folder,
# starts its scripts/run.sh there in tmux at 80x25 and prints the seconds
# until the intro's "presentation" shows. The Debian packages must be there
# already (scripts/setup.sh), so that what is timed is the configure and
# the build. The build uses every core it may: run it under `taskset -c 0-7`
# for 8.
#   bench/first_run.sh [commit]    # HEAD by default
set -euo pipefail
cd "$(dirname "$0")/.."
commit=$(git rev-parse --verify "${1:-HEAD}^{commit}")

# shellcheck source=scripts/scratch_tmux.sh
source scripts/scratch_tmux.sh first-run

git clone --quiet --no-checkout . "$work/clone"
git -C "$work/clone" checkout --quiet "$commit"

start_ns=$(date +%s%N)
tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -c "$work/clone" \
  "env SDL_AUDIODRIVER=dummy scripts/run.sh; sleep 600"
socket_path=$(tmux -L "$socket" display-message -p '#{socket_path}')
deadline=$((SECONDS + 1800))
while ((SECONDS < deadline)); do
  # The intro's word on row 16; no line of the build's output has it.
  if tmux -L "$socket" capture-pane -p 2> /dev/null | sed -n 16p | grep -q presentation; then
    elapsed_ms=$((($(date +%s%N) - start_ns) / 1000000))
    printf 'first run of %s: %d.%01d s to the intro\n' "${commit:0:7}" \
      $((elapsed_ms / 1000)) $((elapsed_ms % 1000 / 100))
    exit 0
  fi
  sleep 0.1
done
echo "first_run: no intro within 30 minutes; the screen:" >&2
tmux -L "$socket" capture-pane -p >&2 || true
exit 1
