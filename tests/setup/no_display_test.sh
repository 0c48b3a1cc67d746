#!/usr/bin/env bash
# The run command's start of the tool without a display, against an
# installed program folder (scripts/start.sh, which run.sh ends with, so
# nothing is built again): the first start writes the first preferences and
# coordinates files; the menu cannot open its window, so the start tells why
# and what to do and ends with the menu's exit code 100. A second start keeps
# the preferences file that the user changed.
#   no_display_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$1"
source="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/vrk-no-display-XXXXXX")"
trap 'rm -rf -- "$work"' EXIT
folder="$work/folder"
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

cmake --install "$build" --prefix "$folder" >/dev/null

start() {  # the output of a start without a display; its exit code in $code
  code=0
  output="$(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER \
              "$source/scripts/start.sh" "$folder" 2>&1)" || code=$?
}
expect_no_display() {
  [ "$code" -eq 100 ] || fail "exit code $code, not 100"
  grep -qxF "Unable to init SDL: No available video device" <<<"$output" ||
    fail "no reason in: $output"
  grep -qF "No display could be opened" <<<"$output" || fail "nothing on what to do in: $output"
}

start
expect_no_display
holds() {  # holds FILE PRINTF-FORMAT: the file's bytes are those
  cmp -s -- "$1" <(printf "$2") || fail "$1 holds: $(od -c "$1" 2>&1 | head -5)"
}

start
expect_no_display
holds "$folder/preferences.txt" 'sample-map.png\r\nWHITE\r\n 16 \r\nsample-label.png\r\n'
holds "$folder/coordtemp.txt" ' 20 \r\n 15 \r\n'

printf 'mine.png\r\nBLACK\r\n 2 \r\n\r\n' > "$folder/preferences.txt"
start
expect_no_display
holds "$folder/preferences.txt" 'mine.png\r\nBLACK\r\n 2 \r\n\r\n'

if [ "$failures" -ne 0 ]; then
  echo "$failures failed checks; the start said:"
  echo "$output"
  exit 1
fi
echo "Without a display the start said why and ended with 100:"
echo "$output"
