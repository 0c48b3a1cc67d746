#!/usr/bin/env bash
# Starts the tool from a ready program folder (run.sh lays one out): writes a
# first preferences.txt, naming the sample map, and a coordtemp.txt marking
# its middle when the folder has none, so that a first run shows something;
# then starts the menu and waits for it. The menu's output goes to stdout.txt
# and stderr.txt in the folder; when it ends with another exit code than 0,
# this tells why (from stderr.txt) and what to do, and ends with that code.
#   scripts/start.sh FOLDER
set -euo pipefail
folder="${1:?usage: scripts/start.sh FOLDER}"
menu="$folder/VORKASTelmidrune"
if [ ! -x "$menu" ]; then
  echo "There is no menu program $menu; run ./run.sh to lay out the program folder." >&2
  exit 1
fi
if [ ! -e "$folder/preferences.txt" ]; then
  printf 'sample-map.png\r\nWHITE\r\n 16 \r\nsample-label.png\r\n' > "$folder/preferences.txt"
fi
if [ ! -e "$folder/coordtemp.txt" ]; then
  printf ' 20 \r\n 15 \r\n' > "$folder/coordtemp.txt"
fi

code=0
"$menu" || code=$?
[ "$code" -eq 0 ] && exit 0
{
  echo "The menu ended with exit code $code."
  if [ -s "$folder/stderr.txt" ]; then
    cat "$folder/stderr.txt"
  fi
  if [ "$code" -eq 100 ]; then
    echo "No display could be opened: run it in a desktop session, or with DISPLAY set to your X display."
  else
    echo "What it wrote is in stdout.txt and stderr.txt in $folder; keep them when you report this."
  fi
} >&2
exit "$code"
