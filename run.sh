#!/usr/bin/env bash
# Installs what is missing, builds, lays out the program folder (build/program)
# and starts the tool from it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build -DVRK_TESTS=OFF -DVRK_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)"
folder=build/program
# A first run shows the sample map with a mark in its middle; existing
# preferences and coordinates files are kept.
if [ ! -e "$folder/preferences.txt" ]; then
  printf 'sample-map.png\r\nWHITE\r\n 16 \r\nsample-label.png\r\n' > "$folder/preferences.txt"
fi
if [ ! -e "$folder/coordtemp.txt" ]; then
  printf ' 20 \r\n 15 \r\n' > "$folder/coordtemp.txt"
fi
for program in VORKASTelmidrune; do
  if [ -x "$folder/$program" ]; then exec "$folder/$program"; fi
done
echo "No program has been built yet." >&2
exit 1
