#!/usr/bin/env bash
# The install lays out a ready program folder, and installing again keeps the
# user's files: installs the build into a new folder, checks the layout,
# then changes preferences.txt, adds coordtemp.txt and pictures of the
# user's own, spoils a shipped picture and a program, installs again and
# checks that the user's files are as they were and the shipped ones are
# back.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$1"
source="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/vrk-install-XXXXXX")"
trap 'rm -rf -- "$work"' EXIT
folder="$work/program folder"  # a blank in the path, as in "Name Labels"
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
same() {  # same FILE EXPECTED-FILE
  cmp -s -- "$1" "$2" || fail "$1 differs from $2"
}

programs=(VORKASTelmidrune VORKASTelmidrunemap VORKASTelmidruneinput)
shipped=("Maps/sample-map.png" "Name Labels/sample-label.png" crosshairswhite.png
         crosshairsblack.png VRKSplash.png)
check_shipped() {
  for p in "${programs[@]}"; do
    [ -x "$folder/$p" ] || fail "$p is not an executable program in the folder"
    same "$folder/$p" "$build/program/$p"
  done
  for f in "${shipped[@]}"; do same "$folder/$f" "$source/assets/$f"; done
}

cmake --install "$build" --prefix "$folder" >/dev/null
check_shipped
listing="$(cd "$folder" && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')"
expected="./Maps ./Maps/sample-map.png ./Name Labels ./Name Labels/sample-label.png "
expected+="./VORKASTelmidrune ./VORKASTelmidruneinput ./VORKASTelmidrunemap ./VRKSplash.png "
expected+="./crosshairsblack.png ./crosshairswhite.png "
[ "$listing" = "$expected" ] || fail "the folder holds: $listing"

# The user's files, as the tool and the user leave them.
printf 'my-map.bmp\r\nBLACK\r\n 4 \r\nmy-label.png\r\n' > "$folder/preferences.txt"
printf ' 12 \r\n 34 \r\n' > "$folder/coordtemp.txt"
printf 'BM my map' > "$folder/Maps/my-map.bmp"
printf 'my label' > "$folder/Name Labels/my-label.png"
printf 'an error\n' > "$folder/stderr.txt"
mkdir "$work/user"
cp -p "$folder/preferences.txt" "$folder/coordtemp.txt" "$folder/Maps/my-map.bmp" \
  "$folder/Name Labels/my-label.png" "$folder/stderr.txt" "$work/user/"
# A shipped picture and a program spoilt: the next install puts them back.
printf 'spoilt' > "$folder/crosshairswhite.png"
printf 'spoilt' > "$folder/VORKASTelmidrunemap"

cmake --install "$build" --prefix "$folder" >/dev/null
check_shipped
same "$folder/preferences.txt" "$work/user/preferences.txt"
same "$folder/coordtemp.txt" "$work/user/coordtemp.txt"
same "$folder/Maps/my-map.bmp" "$work/user/my-map.bmp"
same "$folder/Name Labels/my-label.png" "$work/user/my-label.png"
same "$folder/stderr.txt" "$work/user/stderr.txt"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed checks"
  exit 1
fi
echo "The install laid out the folder twice and kept the user's files."
