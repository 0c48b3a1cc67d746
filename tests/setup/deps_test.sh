#!/usr/bin/env bash
# The package check as an unprivileged user on a machine without sudo, with
# two packages missing: it names them and the one command to run as root,
# tries no install, and ends with exit code 3. Runs as the user nobody when
# started as root. The machine is stood in for by a folder of commands: a
# dpkg-query that reports cmake and xdotool as not installed, an apt-get that
# only records that it ran, and no sudo.
#   deps_test.sh SOURCE_DIR
set -euo pipefail
source="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/vrk-deps-XXXXXX")"
trap 'rm -rf -- "$work"' EXIT
chmod 0755 "$work"
mkdir "$work/bin"
for tool in bash grep id; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
cat > "$work/bin/dpkg-query" <<'FAKE'
#!/bin/bash
case "${!#}" in
  cmake | xdotool) echo "dpkg-query: no packages found matching ${!#}" >&2; exit 1 ;;
  *) printf 'install ok installed' ;;
esac
FAKE
printf '#!/bin/bash\n: > "%s/apt-get ran"\n' "$work" > "$work/bin/apt-get"
chmod 0755 "$work/bin/dpkg-query" "$work/bin/apt-get"
cp "$source/scripts/deps.sh" "$work/deps.sh"
chmod 0755 "$work/deps.sh"
chmod 0777 "$work"  # for the record of apt-get

as_user=()
if [ "$(id -u)" -eq 0 ]; then as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups); fi
code=0
output="$(cd "$work" && "${as_user[@]}" /usr/bin/env -i PATH="$work/bin" bash "$work/deps.sh" --tests 2>&1)" ||
  code=$?

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
[ "$code" -eq 3 ] || fail "exit code $code, not 3"
grep -qxF "These Debian packages are missing: cmake xdotool" <<<"$output" ||
  fail "the missing packages are not named"
grep -qxF "  apt-get update && apt-get install --no-install-recommends cmake xdotool" <<<"$output" ||
  fail "no command to run as root"
[ ! -e "$work/apt-get ran" ] || fail "apt-get was run"
if [ "$failures" -ne 0 ]; then
  echo "The package check said:"
  echo "$output"
  exit 1
fi
echo "Without root and sudo the package check said:"
echo "$output"
