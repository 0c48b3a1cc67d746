#!/usr/bin/env bash
# The Debian packages the tool needs, named once for the run command, the test
# command and CI. Installs only what is missing: as root with apt-get, as
# another user with sudo where there is one. When the missing packages
# cannot be installed here, names them with the one command to run as root
# and ends with exit code 3.
set -euo pipefail

BUILD_PACKAGES=(
  cmake make g++ pkg-config
  libsdl1.2-dev          # classic SDL 1.2.15: window, events, threads
  libsdl-image1.2-dev    # SDL_image 1.2: BMP, PNG and the other picture formats
  libpng-dev             # PNG maps decoded straight into the program's pixels
  libx11-dev             # the window waits on its X connection when idle
)
TEST_PACKAGES=(
  libgtest-dev libbenchmark-dev
  python3
  xvfb xauth xdotool x11-utils x11-apps imagemagick
  libxdamage-dev         # the benchmarks watch what the X server repaints
  clang libclang-rt-14-dev # sanitizers and libFuzzer
)

want=("${BUILD_PACKAGES[@]}")
if [ "${1:-}" = "--tests" ]; then
  want+=("${TEST_PACKAGES[@]}")
fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

export DEBIAN_FRONTEND=noninteractive
install=(apt-get install -y -q --no-install-recommends "${missing[@]}")
if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get update -q
  "${install[@]}"
  exit 0
fi
if command -v sudo >/dev/null 2>&1; then
  echo "Installing with sudo: ${missing[*]}"
  if sudo "DEBIAN_FRONTEND=$DEBIAN_FRONTEND" apt-get update -q &&
     sudo "DEBIAN_FRONTEND=$DEBIAN_FRONTEND" "${install[@]}"; then
    exit 0
  fi
fi
{
  echo "These Debian packages are missing: ${missing[*]}"
  echo "Install them as root, then run this command again:"
  echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}"
} >&2
exit 3
