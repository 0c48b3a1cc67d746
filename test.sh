#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: unit tests,
# program tests on the headless window, end-to-end tests under Xvfb.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh --tests
jobs="$(nproc)"
cmake -S . -B build-test -DVRK_TESTS=ON >/dev/null
cmake --build build-test -j"$jobs"
ctest --test-dir build-test --output-on-failure -j"$jobs"
