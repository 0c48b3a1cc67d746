#!/usr/bin/env bash
# Builds the tool and its benchmarks and prints the figures of BENCHMARKS.md:
# the map cycle against a plain decode and a plain copy, then, under a
# private Xvfb, idle CPU of each window and of the X server, the map
# window's peak memory and the time from "<DATA SENT>" to the crosshair.
#   scripts/bench.sh [cycles] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --tests
cycles="${1:-10}"
seconds="${2:-30}"
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVRK_TESTS=ON -DVRK_BENCH=ON >/dev/null
cmake --build build-bench -j"$(nproc)" --target map_cycle_bench VORKASTelmidrune \
  VORKASTelmidrunemap VORKASTelmidruneinput vrk_assets >/dev/null
echo "## Map cycle"
echo
echo '```'
build-bench/tests/bench/map_cycle_bench "$cycles"
echo '```'
echo
PYTHONDONTWRITEBYTECODE=1 python3 tests/bench/window_bench.py build-bench/program "$seconds"
