#!/usr/bin/env bash
# Builds the tool and its benchmarks (a release build) and prints the figures
# of BENCHMARKS.md: the map cycle on the headless window next to a plain
# decode by the picture library and a copy into held memory; then, under an
# X server of their own, the real windows: the CPU of an unchanged map cycle
# (program and X server), the blink period, the map window's peak memory,
# the time from "<DATA SENT>" to the crosshair and the other waiting windows.
#   scripts/bench.sh [cycles] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --tests
cycles="${1:-10}"
seconds="${2:-30}"
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVRK_TESTS=ON -DVRK_BENCH=ON >/dev/null
cmake --build build-bench -j"$(nproc)" --target map_cycle_bench damage_watch VORKASTelmidrune \
  VORKASTelmidrunemap VORKASTelmidruneinput vrk_assets >/dev/null
echo "## Map cycle"
echo
echo '```'
build-bench/tests/bench/map_cycle_bench "$cycles"
echo '```'
echo
PYTHONDONTWRITEBYTECODE=1 python3 tests/bench/window_bench.py build-bench/program \
  build-bench/tests/bench "$seconds"
