#!/bin/sh
# Builds the fuzzer with clang (sanitizers on) and runs it for a bounded time.
# Usage: fuzz/run.sh [seconds]   (default 60)
# Needs Debian's clang and libclang-rt-14-dev.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
seconds="${1:-60}"

cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j4
mkdir -p "$build/corpus"
"$build/key_decoder_fuzz" -max_total_time="$seconds" -max_len=4096 \
  -dict="$root/fuzz/keys.dict" -print_final_stats=1 "$build/corpus"
