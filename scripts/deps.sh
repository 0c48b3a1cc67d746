#!/usr/bin/env bash
# The Debian packages the tool needs, named once for the run command, the test
# command and CI. Installs only what is missing.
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

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
