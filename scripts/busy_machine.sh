#!/usr/bin/env bash
# Keeps the machine busy the way a developer's desktop is busy, until it gets
# SIGTERM, SIGINT or SIGHUP: a process spinning on every core, a compiler
# running one compile after another on every core, a sound server of its own
# with a client playing to it, and a disk written and flushed over and over.
# It prints "busy" once all of that runs, and on its way out stops every
# process it started, each by its process id, and removes its folder.
#
#   scripts/busy_machine.sh & load=$!; ...; kill $load; wait $load
#
# The sound tests under load and the sound benchmark's --busy run use it.
set -uo pipefail

cores=$(nproc)
folder=$(mktemp -d /tmp/tgp-busy-XXXXXX)
pids=()

stop() {
  trap - TERM INT HUP
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2> /dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null; done
  rm -rf "$folder"
  exit 0
}
trap stop TERM INT HUP

# Runs `$@` again and again in a subshell that, told to stop, stops the one
# running first: a command in the foreground would hold the trap until it
# ended.
repeat() {
  (
    child=
    trap '[[ -n $child ]] && kill -TERM "$child" 2> /dev/null; wait; exit 0' TERM
    while :; do
      "$@" &
      child=$!
      wait "$child"
    done
  ) &
  pids+=($!)
}

# The spinners.
for ((i = 0; i < cores; i++)); do
  (
    trap 'exit 0' TERM
    while :; do :; done
  ) &
  pids+=($!)
done

# The compiler proper, run directly so that each compile is one process:
# preprocessing and optimising code heavy with templates, as a build does.
compiler=$(g++ -print-prog-name=cc1plus)
multiarch=$(g++ -print-multiarch)
cat > "$folder/unit.cpp" << 'EOF'
#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>
int Score(const std::string& text) {
  const std::regex word("[a-z]+(-[a-z]+)*");
  std::map<std::string, int> counts;
  for (std::sregex_iterator it(text.begin(), text.end(), word), end; it != end; ++it) {
    ++counts[it->str()];
  }
  std::vector<std::pair<std::string, int>> sorted(counts.begin(), counts.end());
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a.second > b.second; });
  return sorted.empty() ? 0 : sorted.front().second;
}
EOF
for ((i = 0; i < cores; i++)); do
  repeat "$compiler" -quiet -O2 -imultiarch "$multiarch" -D_GNU_SOURCE "$folder/unit.cpp" \
    -o "$folder/unit$i.s"
done

# The disk: 64 MiB written and flushed to the device, again and again.
repeat dd if=/dev/zero of="$folder/disk" bs=1M count=64 conv=fsync status=none

# A PulseAudio of its own with a null sink, and a client playing noise to it
# at a short latency, which wakes both often.
mkdir -m 700 "$folder/sound"
printf '%s\n' "load-module module-null-sink sink_name=busy rate=48000 channels=2" \
  "load-module module-native-protocol-unix auth-anonymous=1" > "$folder/sound/server.pa"
XDG_RUNTIME_DIR="$folder/sound" HOME="$folder/sound" \
  pulseaudio --daemonize=no -n --exit-idle-time=-1 --system=no -F "$folder/sound/server.pa" \
  > /dev/null 2>&1 &
pids+=($!)
server="unix:$folder/sound/pulse/native"
for ((i = 0; i < 500; i++)); do
  pactl --server="$server" info > /dev/null 2>&1 && break
  sleep 0.02
done
repeat env PULSE_COOKIE="$folder/sound/cookie" pacat --server="$server" --playback \
  --latency-msec=5 --rate=48000 --channels=2 --format=s16le /dev/urandom

echo busy
while :; do
  sleep 3600 &
  pids+=($!)
  wait $!
done
