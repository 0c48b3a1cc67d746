#!/usr/bin/env bash
# The temporary folder of one test run, the TMPDIR of every test in it. Each
# test makes a folder of its own there and removes it at its end.
#   temp_folder.sh make FOLDER    before the first test: FOLDER, new and empty
#   temp_folder.sh check FOLDER   after the last test: fails, naming them,
#                                 when tests left anything there (kept for a
#                                 look); else removes FOLDER
set -euo pipefail
action="$1"
folder="$2"
case "$action" in
  make)
    rm -rf -- "$folder"
    # Open to others for passing through: some cases run as the user nobody.
    mkdir -m 0755 -- "$folder"
    ;;
  check)
    left="$(find "$folder" -mindepth 1 -maxdepth 1 2>/dev/null | sort)"
    if [ -n "$left" ]; then
      echo "The tests left these in their temporary folder $folder:"
      echo "$left"
      exit 1
    fi
    rm -rf -- "$folder"
    echo "The tests left nothing in their temporary folder."
    ;;
  *)
    echo "usage: $0 make|check FOLDER" >&2
    exit 2
    ;;
esac
