#!/usr/bin/env bash
# Installs what is missing, builds, lays out the program folder and starts
# the tool from it. The program folder is $VRK_FOLDER when that is set, else
# ~/VORKASTelmidrune; laying it out again replaces the programs and the
# shipped pictures and keeps everything else there (preferences, coordinates,
# your own maps and name labels).
set -euo pipefail
folder="$(realpath -m -- "${VRK_FOLDER:-${HOME:?}/VORKASTelmidrune}")"
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build -DVRK_TESTS=OFF -DVRK_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)"
cmake --install build --prefix "$folder" >/dev/null
echo "Program folder: $folder"
exec scripts/start.sh "$folder"
