#!/usr/bin/env bash
# Installs every Debian package the project needs (when missing) and builds into build/ (the
# Release build; --packages-only stops before it).
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config python3 ccache
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev
  libepoxy-dev libegl-dev libgl1-mesa-dri libegl-mesa0
  libsdl2-dev libsdl2-mixer-dev
  libpng-dev libjpeg-dev libspng-dev libstb-dev libwebp-dev libheif-dev libvorbis-dev libogg-dev
  libfreetype-dev libfontconfig-dev fonts-liberation
  libassimp-dev libgtk-3-dev
  xvfb xauth xdotool imagemagick xscreensaver dpkg-dev
)

missing=()
for package in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  if ! "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
    "${as_root[@]}" apt-get update
    "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
  fi
fi

[ "${1:-}" = --packages-only ] && exit 0
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
