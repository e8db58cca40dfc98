#!/bin/sh
# Builds the fuzz targets with clang (sanitizers on) and runs each for a
# bounded time: the reading of terminal input, then the screen model.
# Usage: fuzz/run.sh [seconds]   (each target's time; default 60)
# Needs Debian's clang and libclang-rt-14-dev.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
seconds="${1:-60}"

cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j4
mkdir -p "$build/corpus/terminal_input" "$build/corpus/screen_model"
"$build/terminal_input_fuzz" -max_total_time="$seconds" -max_len=4096 \
  -dict="$root/fuzz/keys.dict" -print_final_stats=1 "$build/corpus/terminal_input"
"$build/screen_model_fuzz" -max_total_time="$seconds" -max_len=4096 \
  -print_final_stats=1 "$build/corpus/screen_model"
