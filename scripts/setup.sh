#!/usr/bin/env bash
# Installs the Debian packages that are missing, and only those; run again
# once everything is there, it does nothing.
#
#   scripts/setup.sh [--tests] [--list] [package ...]
#   scripts/setup.sh --undo
#
# Without --tests: what building and running the program need (scripts/run.sh).
# With --tests: the tests' packages too (scripts/test.sh). Further package
# names given as arguments are installed as well (CI adds clang for the
# fuzzer). --list prints the packages, one a line, and installs nothing.
# It says what it installs before it does, and writes the names down in
# /var/lib/tgp-setup/installed; --undo removes those packages (and not the
# ones that were there before), then the record.
set -euo pipefail

# Building and running: the compiler and CMake, and the libraries that
# CMakeLists.txt asks pkg-config for (ncursesw, sdl2, libpipewire-0.3).
# ncurses-term brings the terminal types the program looks for beyond the
# common ones (tmux-256color, the -direct types of direct colour).
run_set=(
  cmake
  g++
  pkg-config
  libncurses-dev
  libsdl2-dev
  libpipewire-0.3-dev
  ncurses-term
)

# The tests: GoogleTest, and tmux for the end-to-end tests; pulseaudio, and
# pipewire with wireplumber, pipewire-pulse and a session bus, the sound
# servers the speaker's tests start for themselves, with libasound2-plugins
# taking ALSA to either; rtkit, with polkitd to allow it, grants real-time
# scheduling to the ordinary user those tests run as; xvfb, xterm,
# xfce4-terminal (VTE, GNOME Terminal's engine), kitty (with Mesa's
# software OpenGL, libgl1-mesa-dri) and xdotool run the tests that need a
# real terminal emulator, x11-apps' xwd takes pictures of its window, and
# fonts-dejavu-core is a font with every glyph the program draws; qterminal
# (LXQt's, which parses no question past DA1), mlterm and GNU screen are the
# emulators whose answers tell the start-up questions apart; dpkg-dev,
# file, lintian and groff-base build and check the Debian package.
test_set=(
  libgtest-dev
  tmux
  pulseaudio
  pulseaudio-utils
  pipewire
  pipewire-pulse
  wireplumber
  libasound2-plugins
  dbus
  rtkit
  polkitd
  xvfb
  xterm
  xfce4-terminal
  kitty
  libgl1-mesa-dri
  xdotool
  x11-apps
  fonts-dejavu-core
  qterminal
  mlterm
  screen
  dpkg-dev
  file
  lintian
  groff-base
)

record=/var/lib/tgp-setup/installed
as_root=()
if [[ $(id -u) -ne 0 ]]; then
  as_root=(sudo)
fi

undo() {
  if [[ ! -f $record ]]; then
    echo "setup: nothing to undo ($record is not there)"
    return
  fi
  local name installed=()
  while read -r name; do
    [[ $(dpkg-query -W -f='${Status}' "$name" 2> /dev/null || true) == "install ok installed" ]] &&
      installed+=("$name")
  done < <(sort -u "$record")
  if [[ ${#installed[@]} -gt 0 ]]; then
    echo "Removing: ${installed[*]}"
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get remove -y "${installed[@]}"
    echo "setup: the packages they brought in are left for 'apt-get autoremove' to take"
  fi
  "${as_root[@]}" rm -f "$record"
  "${as_root[@]}" rmdir --ignore-fail-on-non-empty "$(dirname "$record")"
}

packages=("${run_set[@]}")
list=false
while [[ ${1:-} == --* ]]; do
  case $1 in
    --tests) packages+=("${test_set[@]}") ;;
    --list) list=true ;;
    --undo) undo; exit 0 ;;
    *) echo "setup: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
packages+=("$@")
if $list; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  if [[ "$status" != "install ok installed" ]]; then
    missing+=("$package")
  fi
done

if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

echo "Installing: ${missing[*]} (scripts/setup.sh --undo removes them)"
if [[ ${#as_root[@]} -gt 0 ]] && ! command -v sudo > /dev/null; then
  echo "setup: installing needs root or sudo; missing: ${missing[*]}" >&2
  exit 1
fi
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
"${as_root[@]}" mkdir -p "$(dirname "$record")"
printf '%s\n' "${missing[@]}" | "${as_root[@]}" tee -a "$record" > /dev/null
