#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number
# of seconds (default 30) on its seed corpus: our own small seeds, and for
# the picture decoder the picture suites in tests/data. A crash, a leak, a
# timeout or a sanitizer report fails. Each target runs with a temporary
# folder of its own (TMPDIR), which is removed afterwards.
#   scripts/fuzz.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(text_to_number line_input line_entry load_image)

build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DVRK_FUZZ=ON -DVRK_TESTS=OFF -DVRK_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}" >/dev/null

testdata=tests/data
export ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target/"
  mkdir -p "$corpus" "$artifacts"
  cp -n tests/fuzz/seeds/"$target"/* "$corpus"/ 2>/dev/null || true
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1
           -artifact_prefix="$artifacts")
  if [ "$target" = load_image ]; then
    find "$testdata/pngsuite" "$testdata/bmpsuite" -type f \( -name '*.png' -o -name '*.bmp' \) \
      -exec cp -n {} "$corpus"/ \;
    # A picture may claim a size of gigabytes; SDL_image asks for it at once.
    options+=(-malloc_limit_mb=8192 -max_len=1100000)
  else
    options+=(-max_len=4096)
  fi
  echo "== fuzz_$target for ${seconds}s"
  temp="$(mktemp -d "${TMPDIR:-/tmp}/vrk-fuzz-$target-XXXXXX")"
  if ! TMPDIR="$temp" "$build/tests/fuzz/fuzz_$target" "${options[@]}" "$corpus" \
         2>"$build/fuzz_$target.log"; then
    echo "fuzz_$target FAILED; the last lines of $build/fuzz_$target.log:"
    tail -n 40 "$build/fuzz_$target.log"
    status=1
  else
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)' "$build/fuzz_$target.log" || true
  fi
  rm -rf "$temp"
done
exit $status
