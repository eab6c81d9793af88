#!/usr/bin/env bash
# The Windows saver: its libraries (scripts/build-windows-deps.sh, cached), the cross-build with
# mingw-w64 (build-win/: Saverloom.scr, saverloom-tool.exe, the tests) and every test under Wine
# on Xvfb, the end-to-end checks of the saver included. Warnings are errors here.
#
#   scripts/test-windows.sh [--build-only]
#
# The generators that make the built-in pictures, music and documents are a native build's:
# ${SAVERLOOM_HOST_BUILD:-build}, configured here when it is not there yet. Missing Debian
# packages (mingw-w64, Wine, meson...) are installed when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${SAVERLOOM_JOBS:-6}
build_only=0
[[ ${1:-} == --build-only ]] && build_only=1

need=()
for tool in x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix x86_64-w64-mingw32-gcc-posix:gcc-mingw-w64-x86-64-posix \
            x86_64-w64-mingw32-windres:binutils-mingw-w64-x86-64 wine:wine wine64:wine64 meson:meson \
            dpkg-source:dpkg-dev Xvfb:xvfb xdpyinfo:x11-utils xdotool:xdotool; do
  command -v "${tool%%:*}" >/dev/null || need+=("${tool#*:}")
done
if ((${#need[@]})); then
  if [[ $(id -u) == 0 ]]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
  else
    echo "test-windows: missing packages: ${need[*]}" >&2
    exit 1
  fi
fi

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# Its progress (each library and how long it took) goes to the log.
./scripts/build-windows-deps.sh -j"$jobs" >&2
deps=$(./scripts/build-windows-deps.sh --print-prefix)

host=$(realpath -m "${SAVERLOOM_HOST_BUILD:-build}")
if [[ ! -f $host/build.ninja ]]; then
  cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSAVERLOOM_WERROR=ON "${launcher[@]}" >/dev/null
fi
cmake --build "$host" -j"$jobs" --target mistvale-art content-art saverloom-tool-bootstrap saverloom-module-archive \
  saverloom-tool common_res_module_archive

# A build made against another prefix (other package versions) starts again.
if [[ -f build-win/CMakeCache.txt ]] && ! grep -qxF "SAVERLOOM_WINDEPS:PATH=$deps" build-win/CMakeCache.txt; then
  rm -rf build-win
fi
# One CTest entry per test program (in shards): under Wine a process costs more than most tests.
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64.cmake \
  -DSAVERLOOM_WINDEPS="$deps" -DSAVERLOOM_HOST_BUILD="$host" -DCMAKE_BUILD_TYPE=Release \
  -DSAVERLOOM_WERROR=ON -DSAVERLOOM_BENCH=OFF -DSAVERLOOM_TESTS_PER_PROGRAM=ON "${launcher[@]}" >/dev/null
cmake --build build-win -j"$jobs"
[[ $build_only == 1 ]] && exit 0

ctest --test-dir build-win --output-on-failure -j"$jobs"
