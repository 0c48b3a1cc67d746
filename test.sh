#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: unit tests,
# program tests on the headless window, end-to-end tests under Xvfb; then the
# unit and program tests once more under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a short run of each fuzz target.
#   VRK_FUZZ_SECONDS  seconds per fuzz target (default 30; 0 skips fuzzing)
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh --tests
jobs="$(nproc)"

echo "== build and run every test"
cmake -S . -B build-test -DVRK_TESTS=ON >/dev/null
cmake --build build-test -j"$jobs"
ctest --test-dir build-test --output-on-failure -j"$jobs" -LE e2e
# The real windows one at a time, with the machine to themselves: they check
# what a user sees, timing included.
ctest --test-dir build-test --output-on-failure -L e2e

echo "== unit and program tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DVRK_TESTS=ON -DVRK_BENCH=OFF -DVRK_SANITIZE=address,undefined >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" -L 'unit|programs'

seconds="${VRK_FUZZ_SECONDS:-30}"
if [ "$seconds" != 0 ]; then
  echo "== fuzz targets, ${seconds} s each"
  scripts/fuzz.sh "$seconds"
fi
