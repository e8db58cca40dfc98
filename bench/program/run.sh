#!/bin/sh
# Builds the program and the benchmarks in Release and prints every table.
#
#   bench/program/run.sh [--runs N] [--moves N] [--escapes N]
#
# BUILD_DIR chooses the build tree (default: build-release at the top of the
# source tree). The credits are played through once per run, 73 s each.
# Each benchmark also runs alone: <build>/bench/program/bench_credits
# [path/to/tgp] [--runs N], likewise bench_startup, bench_menu and bench_output.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build-release}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target tgp bench_startup bench_menu bench_output bench_credits bench_sound >/dev/null

echo "Program: $build/tgp ($(uname -sr), $(nproc) CPUs)"
for bench in bench_startup bench_menu bench_output bench_credits bench_sound; do
  "$build/bench/program/$bench" "$@"
done
