#!/usr/bin/env bash
# Takes the README's pictures of the screens (docs/*.png): the real program
# in a real xterm under Xvfb, 80x25, xterm's default palette, DejaVu Sans
# Mono, TERM=xterm-256color. The program is driven with keys, and each
# picture waits until the screen shows cells that only that screen has.
# Installs what it needs from Debian first: the tests' packages and two more.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/setup.sh --tests imagemagick fonts-dejavu-core
cmake -S . -B build > /dev/null
cmake --build build -j"$(nproc)" --target tgp hntrun > /dev/null

work=$(mktemp -d)
xvfb_pid=""
xterm_pid=""
cleanup() {
  if [[ -n "$xterm_pid" ]]; then kill "$xterm_pid" 2> /dev/null || true; fi
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2> /dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A display of its own: Xvfb picks a free number and writes it down.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s "$work/display" ]] && break
  sleep 0.1
done
[[ -s "$work/display" ]] || { echo "pictures: Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(head -n1 "$work/display")"
export DISPLAY

wid=""
cell_width=0
cell_height=0

# Starts the program in a fresh xterm with TGP_PALETTE=$1.
start_xterm() {
  (cd "$root/build" && exec xterm -fa 'DejaVu Sans Mono' -fs 12 -geometry 80x25 -b 0 -bw 0 +sb \
    -tn xterm-256color -xrm 'XTerm*cursorBlink: false' \
    -e env TGP_PALETTE="$1" LC_ALL=C.UTF-8 SDL_AUDIODRIVER=dummy ./tgp) &
  xterm_pid=$!
  wid=$(xdotool search --sync --pid "$xterm_pid" | head -n1)
  xdotool windowfocus --sync "$wid"
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  cell_width=$((WIDTH / 80))
  cell_height=$((HEIGHT / 25))
}

stop_xterm() {
  kill "$xterm_pid" 2> /dev/null || true
  wait "$xterm_pid" 2> /dev/null || true
  xterm_pid=""
}

shot() { import -window "$wid" "$work/shot.png"; }

# The colour of a pixel of a cell as "r g b", 0..255: its top-left corner
# (the background) or its centre (where a glyph such as the square has ink).
pixel() {
  local column=$1 row=$2 where=$3 x y hex
  x=$(((column - 1) * cell_width + 1))
  y=$(((row - 1) * cell_height + 1))
  if [[ "$where" == centre ]]; then
    x=$(((column - 1) * cell_width + cell_width / 2))
    y=$(((row - 1) * cell_height + cell_height / 2))
  fi
  hex=$(convert "$work/shot.png" -format "%[hex:p{$x,$y}]" info:)
  echo "$((16#${hex:0:2})) $((16#${hex:2:2})) $((16#${hex:4:2}))"
}

# True when the pixel is within 16 of r g b on every channel.
pixel_is() {
  local column=$1 row=$2 where=$3 r=$4 g=$5 b=$6 got
  read -r -a got <<< "$(pixel "$column" "$row" "$where")"
  ((got[0] - r < 17 && r - got[0] < 17 && got[1] - g < 17 && g - got[1] < 17 &&
    got[2] - b < 17 && b - got[2] < 17))
}

# The brightest green in a cell, 0..255: ink of a bright glyph on black.
cell_green() {
  local column=$1 row=$2
  convert "$work/shot.png" -crop "${cell_width}x${cell_height}+$(((column - 1) * cell_width))+$(((row - 1) * cell_height))" \
    +repage -format "%[fx:int(maxima.g*255)]" info:
}

# Takes shots until every check (a shell command) holds, then a last one a
# moment later that must still pass: the picture, docs/$1.png unless $1 is
# empty, is of a settled screen.
wait_for() {
  local name=$1
  shift
  local deadline=$((SECONDS + 60))
  while ((SECONDS < deadline)); do
    shot
    if all_hold "$@"; then
      sleep 0.3
      shot
      if all_hold "$@"; then
        if [[ -n "$name" ]]; then
          convert "$work/shot.png" -strip "$root/docs/$name.png"
          echo "docs/$name.png"
        fi
        return
      fi
    fi
    sleep 0.1
  done
  echo "pictures: the screen for ${name:-the next key} did not appear" >&2
  exit 1
}

all_hold() {
  local check
  for check in "$@"; do
    eval "$check" || return 1
  done
}

keys() { xdotool key --delay 50 "$@"; }

gray='170 170 170'   # VGA light gray; xterm's 256-colour entry 248 is #a8a8a8
green='85 255 85'    # VGA light green; entry 83 is #5fff5f
mkdir -p docs

start_xterm vga
# The intro: the logo's first stroke in light gray.
wait_for intro "pixel_is 28 10 corner $gray" "pixel_is 3 6 corner 0 0 0"
# The title screen: its banner's band of light gray, the first item's marker lit.
wait_for title "pixel_is 3 6 corner $gray" "pixel_is 11 15 centre $green"
keys Return
# The info panel on black, its slab light gray, READ INFO's marker lit.
wait_for info-panel "pixel_is 2 2 corner 0 0 0" "pixel_is 8 8 corner $gray" \
  "pixel_is 9 11 centre $green"
keys Return
# The release sheet, with its prompt shown (it blinks).
wait_for release-sheet "pixel_is 8 8 corner 0 0 0" "((\$(cell_green 29 22) > 200))"
keys space
wait_for "" "pixel_is 8 8 corner $gray" "pixel_is 9 11 centre $green"
keys Down
wait_for "" "pixel_is 9 13 centre $green"
keys Return
# The credits: the second member at its pause, three role markers lit.
wait_for credits "pixel_is 24 16 centre $green" "pixel_is 24 17 centre $green" \
  "pixel_is 24 18 centre $green"
stop_xterm

start_xterm terminal
# The same title screen in the theme's own colours: xterm's gray is #e5e5e5.
wait_for title-terminal-palette "pixel_is 3 6 corner 229 229 229" "pixel_is 11 15 centre 0 255 0"
stop_xterm
