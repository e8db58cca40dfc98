#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and only those
# that are missing. Running it again once everything is there does nothing.
set -euo pipefail

# Further package names given as arguments are installed too (CI adds clang
# for the fuzzer).
# ncurses-term brings the direct-colour terminal types; pulseaudio, and
# pipewire with wireplumber, pipewire-pulse and a session bus, are the sound
# servers the speaker's tests start for themselves, and libasound2-plugins
# takes ALSA to either; rtkit, with polkitd to allow it, grants real-time
# scheduling to the ordinary user those tests run as; xvfb, xterm, xfce4-terminal (VTE, GNOME Terminal's
# engine), kitty (with Mesa's software OpenGL, libgl1-mesa-dri) and xdotool
# run the tests that need a real terminal emulator, and so do qterminal
# (LXQt's, on Qt's X11 platform plugin, which libqt5gui5 holds), mlterm and
# screen (GNU screen, run inside xterm), x11-apps' xwd takes pictures of its
# window, and fonts-dejavu-core is a font with every glyph the program draws.
packages=(cmake g++ pkg-config libncurses-dev libsdl2-dev libpipewire-0.3-dev libgtest-dev tmux
  ncurses-term pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber
  libasound2-plugins dbus rtkit polkitd xvfb xterm xfce4-terminal kitty libgl1-mesa-dri xdotool
  x11-apps fonts-dejavu-core qterminal mlterm screen "$@")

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

echo "Installing: ${missing[*]}"
as_root=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo > /dev/null; then
    echo "setup: installing needs root or sudo; missing: ${missing[*]}" >&2
    exit 1
  fi
  as_root=(sudo)
fi
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
