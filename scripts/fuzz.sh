#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number
# of seconds (default 30) on its seed corpus: our own small seeds, and for
# the picture decoder the picture suites in tests/data. A crash, a leak, a
# timeout or a sanitizer report fails. Each target runs with a temporary
# folder of its own (TMPDIR), which is removed afterwards.
#   scripts/fuzz.sh [seconds] [target...]
#   VRK_FUZZ_PARALLEL=1 runs the targets side by side, one core each.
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

# Runs one target; its log goes to $build/fuzz_TARGET.log.
fuzz() {
  local target="$1"
  local corpus="$build/corpus/$target"
  local artifacts="$build/artifacts/$target/"
  mkdir -p "$corpus" "$artifacts"
  cp -n tests/fuzz/seeds/"$target"/* "$corpus"/ 2>/dev/null || true
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1
                 -artifact_prefix="$artifacts")
  if [ "$target" = load_image ]; then
    find "$testdata/pngsuite" "$testdata/bmpsuite" "$testdata/found" -type f \
      \( -name '*.png' -o -name '*.bmp' \) -exec cp -n {} "$corpus"/ \;
    # A picture may claim a size of gigabytes; SDL_image asks for it at once.
    options+=(-malloc_limit_mb=8192 -max_len=1100000)
  else
    options+=(-max_len=4096)
  fi
  local temp code=0
  temp="$(mktemp -d "${TMPDIR:-/tmp}/vrk-fuzz-$target-XXXXXX")"
  TMPDIR="$temp" "$build/tests/fuzz/fuzz_$target" "${options[@]}" "$corpus" \
    2>"$build/fuzz_$target.log" || code=$?
  rm -rf "$temp"
  return $code
}

# Prints the target's verdict and figures; fails when the target did.
report() {
  local target="$1" code="$2"
  if [ "$code" != 0 ]; then
    echo "fuzz_$target FAILED; the last lines of $build/fuzz_$target.log:"
    tail -n 40 "$build/fuzz_$target.log"
    return 1
  fi
  echo "== fuzz_$target, ${seconds}s"
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)' "$build/fuzz_$target.log" || true
  grep -E '^(INFO: seed corpus|#[0-9]+ *DONE)' "$build/fuzz_$target.log" | tail -n 2 || true
}

status=0
if [ "${VRK_FUZZ_PARALLEL:-0}" = 1 ]; then
  declare -A pids
  for target in "${targets[@]}"; do
    fuzz "$target" &
    pids[$target]=$!
  done
  for target in "${targets[@]}"; do
    code=0
    wait "${pids[$target]}" || code=$?
    report "$target" "$code" || status=1
  done
else
  for target in "${targets[@]}"; do
    code=0
    fuzz "$target" || code=$?
    report "$target" "$code" || status=1
  done
fi
exit $status
