#!/usr/bin/env bash
# Builds the libraries of the Windows saver as static mingw-w64 libraries, from Debian's own
# source packages (the same versions the Linux build links), into a prefix outside the clone.
#
#   scripts/build-windows-deps.sh [--print-prefix] [-jN]
#
# The prefix is ${SAVERLOOM_WINDEPS:-~/.cache/saverloom-windeps/<key>}; the key is made of the
# source package versions, the compiler's version and this script, so a finished prefix is
# reused as it is. The last line printed is the prefix.
set -euo pipefail
shopt -s inherit_errexit

here=$(cd "$(dirname "$0")" && pwd)
jobs=${SAVERLOOM_JOBS:-6}
print_only=0
for arg in "$@"; do
  case $arg in
    --print-prefix) print_only=1 ;;
    -j*) jobs=${arg#-j} ;;
    *) echo "usage: $0 [--print-prefix] [-jN]" >&2; exit 2 ;;
  esac
done

triple=x86_64-w64-mingw32
cc=$triple-gcc-posix
cxx=$triple-g++-posix
packages=(zlib libpng1.6 libjpeg-turbo freetype libsdl2 libsdl2-mixer libepoxy libstb assimp googletest
          nlohmann-json3 libwebp libde265 dav1d libheif)

for tool in $cc $cxx meson ninja cmake dpkg-source apt-get; do
  command -v "$tool" >/dev/null || {
    echo "build-windows-deps: $tool is missing (apt-get install mingw-w64 meson ninja-build cmake dpkg-dev)" >&2
    exit 1
  }
done

cache=${XDG_CACHE_HOME:-$HOME/.cache}/saverloom-windeps
apt_dir=$cache/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$cache/sources"

# A private apt setup with the deb-src lines of the Debian archive the system installs from
# (the release and its updates; the security archive's mirror serves no sources here).
sources=$apt_dir/sources.list
{
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f $file ]] && awk 'BEGIN{RS=""; ORS="\n\n"} /debian-archive-keyring/ && !/debian-security/' "$file"
  done
} | sed 's/^Types:.*/Types: deb-src/' >"$apt_dir/deb-src.sources"
: >"$sources"
if [[ -f /etc/apt/sources.list ]]; then
  sed -n '/security/d; s/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list >"$sources"
fi
apt_opts=(-o "Dir::Etc::SourceList=$sources" -o "Dir::Etc::SourceParts=$apt_dir/parts"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir"
          -o "Debug::NoLocking=1" -o "APT::Get::List-Cleanup=0")
mkdir -p "$apt_dir/parts"
cp "$apt_dir/deb-src.sources" "$apt_dir/parts/debian.sources"

versions_file=$apt_dir/versions.txt
lookup_versions() {
  : >"$versions_file.new"
  for pkg in "${packages[@]}"; do
    version=$(apt-cache "${apt_opts[@]}" showsrc "$pkg" 2>/dev/null |
              awk -v p="$pkg" '$1=="Package:"{ok=($2==p)} ok && $1=="Version:"{print $2}' |
              sort -V | tail -1)
    [[ -n $version ]] || return 1
    echo "$pkg $version" >>"$versions_file.new"
  done
  # Header-only utf8cpp, whose source the archive does not serve: its package is just the headers.
  version=$(apt-cache show --no-all-versions libutfcpp-dev 2>/dev/null | awk '$1=="Version:"{print $2}')
  [[ -n $version ]] || return 1
  echo "libutfcpp-dev $version" >>"$versions_file.new"
  mv "$versions_file.new" "$versions_file"
}
# The source lists are fetched again when a day old.
if [[ ! -d $apt_dir/lists ]] || [[ -z $(find "$apt_dir/lists" -name '*Sources*' -mmin -1440) ]] ||
   ! lookup_versions; then
  apt-get "${apt_opts[@]}" update >"$apt_dir/update.log" 2>&1 || {
    cat "$apt_dir/update.log" >&2; exit 1; }
  lookup_versions || { echo "build-windows-deps: a source package was not found" >&2; exit 1; }
fi

key=$( { cat "$versions_file"; $cxx --version | head -1; sha256sum "$0" | cut -c1-64; } |
       sha256sum | cut -c1-16)
prefix=${SAVERLOOM_WINDEPS:-$cache/$key}
if [[ $print_only == 1 ]]; then
  echo "$prefix"; exit 0
fi
if [[ -f $prefix/.complete ]]; then
  echo "build-windows-deps: up to date"
  echo "$prefix"; exit 0
fi

work=$cache/work-$key
mkdir -p "$work" "$prefix"
# Work folders and unfinished prefixes of other keys are left-overs.
for old in "$cache"/work-*; do [[ $old != "$work" ]] && rm -rf "$old"; done
log=$work/build.log
echo "build-windows-deps: building into $prefix (log: $log)"

# Fetches and unpacks one source package; prints its source folder. When the archive serves
# the upstream tarball but not Debian's part, the upstream source is built, as it says.
unpack() {
  local pkg=$1 version
  version=$(awk -v p="$pkg" '$1==p{print $2}' "$versions_file")
  local dir=$cache/sources/$pkg-$version
  if [[ ! -f $dir/.fetched ]]; then
    rm -rf "$dir"; mkdir -p "$dir"
    if ! (cd "$dir" && apt-get "${apt_opts[@]}" source --download-only "$pkg=$version") >>"$log" 2>&1; then
      compgen -G "$dir/*.orig.tar.*" >/dev/null || {
        echo "build-windows-deps: the source of $pkg $version cannot be fetched" >&2; return 1; }
    fi
    touch "$dir/.fetched"
  fi
  local out=$work/src-$pkg
  rm -rf "$out"
  if ! dpkg-source --no-check -x "$dir"/*.dsc "$out" >>"$log" 2>&1; then
    echo "build-windows-deps: $pkg: Debian's changes are not to be had; building the upstream source" >&2
    rm -rf "$out"; mkdir -p "$out"
    tar -xf "$(compgen -G "$dir/*.orig.tar.*" | head -1)" -C "$out" --strip-components=1
  fi
  echo "$out"
}

toolchain=$work/toolchain.cmake
cat >"$toolchain" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $cc)
set(CMAKE_CXX_COMPILER $cxx)
set(CMAKE_RC_COMPILER $triple-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triple $prefix)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
cmake_build() {
  local src=$1; shift
  local build=$work/build-$(basename "$src")
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DBUILD_SHARED_LIBS=OFF "$@" >>"$log" 2>&1
  cmake --build "$build" -j"$jobs" >>"$log" 2>&1
  cmake --install "$build" >>"$log" 2>&1
}
# Each library is a step; a step done before (same key) is not done again.
step() {
  [[ -f $prefix/.step-$1 ]] && return 1
  echo "build-windows-deps: $1"; echo "=== $1" >>"$log"
  step_start=$SECONDS
}
done_step() {
  touch "$prefix/.step-$1"
  echo "build-windows-deps: $1 took $((SECONDS - step_start)) s"
}
fail() { echo "build-windows-deps: failed; the end of $log:" >&2; tail -40 "$log" >&2; }
trap fail ERR

if step zlib; then
src=$(unpack zlib)
# Debian's zlib source has no Windows makefile: the library is its top folder's C files.
mkdir -p "$prefix/include" "$prefix/lib/pkgconfig" "$work/zlib"
for file in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
            inftrees trees uncompr zutil; do
  $cc -O2 -c "$src/$file.c" -o "$work/zlib/$file.o" >>"$log" 2>&1
done
$triple-gcc-ar-posix rcs "$prefix/lib/libz.a" "$work"/zlib/*.o
cp "$src/zlib.h" "$src/zconf.h" "$prefix/include/"
zlib_version=$(sed -n 's/#define ZLIB_VERSION "\(.*\)"/\1/p' "$src/zlib.h")
cat >"$prefix/lib/pkgconfig/zlib.pc" <<EOF
prefix=$prefix
Name: zlib
Description: zlib compression library
Version: $zlib_version
Libs: -L\${prefix}/lib -lz
Cflags: -I\${prefix}/include
EOF
done_step zlib
fi

if step libpng; then
src=$(unpack libpng1.6)
cmake_build "$src" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
  -DPNG_EXECUTABLES=OFF -DZLIB_ROOT="$prefix"
done_step libpng
fi

if step libjpeg-turbo; then
src=$(unpack libjpeg-turbo)
cmake_build "$src" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
  -DWITH_SIMD=OFF
done_step libjpeg-turbo
fi

if step freetype; then
src=$(unpack freetype)
cmake_build "$src" -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_BROTLI=ON \
  -DFT_DISABLE_PNG=ON -DFT_REQUIRE_ZLIB=ON -DZLIB_ROOT="$prefix"
done_step freetype
fi

if step SDL2; then
src=$(unpack libsdl2)
cmake_build "$src" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_TESTS=OFF
# The programs have main() of their own (SDL_MAIN_HANDLED) and choose their subsystem.
sed -i 's/-lSDL2main//g; s/-mwindows//g; s/-Dmain=SDL_main//g' "$prefix/lib/pkgconfig/sdl2.pc"
done_step SDL2
fi

if step SDL2_mixer; then
src=$(unpack libsdl2-mixer)
cmake_build "$src" -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_VENDORED=OFF \
  -DSDL2MIXER_DEPS_SHARED=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_OPUS=OFF \
  -DSDL2MIXER_FLAC=ON -DSDL2MIXER_FLAC_DRFLAC=ON -DSDL2MIXER_FLAC_LIBFLAC=OFF \
  -DSDL2MIXER_MP3=ON -DSDL2MIXER_MP3_MINIMP3=ON -DSDL2MIXER_MP3_MPG123=OFF \
  -DSDL2MIXER_VORBIS=STB -DSDL2MIXER_WAVE=ON -DSDL2_DIR="$prefix/lib/cmake/SDL2"
# Its CMake build writes no pkg-config file when cross-compiling.
if [[ ! -f $prefix/lib/pkgconfig/SDL2_mixer.pc ]]; then
  cat >"$prefix/lib/pkgconfig/SDL2_mixer.pc" <<EOF
prefix=$prefix
Name: SDL2_mixer
Description: mixer library for Simple DirectMedia Layer
Version: $(awk '$1=="libsdl2-mixer"{print $2}' "$versions_file" | sed 's/[+~-].*//')
Requires: sdl2 >= 2.0.9
Libs: -L\${prefix}/lib -lSDL2_mixer
Cflags: -I\${prefix}/include/SDL2
EOF
fi
done_step SDL2_mixer
fi

cross=$work/meson-cross.ini
cat >"$cross" <<EOF
[binaries]
c = '$cc'
cpp = '$cxx'
ar = '$triple-gcc-ar-posix'
strip = '$triple-strip'
windres = '$triple-windres'
pkg-config = 'false'
[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
if step libepoxy; then
src=$(unpack libepoxy)
meson setup "$work/build-epoxy" "$src" --cross-file "$cross" --prefix "$prefix" --libdir lib \
  --buildtype release --default-library static -Dtests=false -Degl=no -Dglx=no -Dx11=false \
  >>"$log" 2>&1
ninja -C "$work/build-epoxy" -j"$jobs" install >>"$log" 2>&1
done_step libepoxy
fi

if step stb_image; then
src=$(unpack libstb)
mkdir -p "$prefix/include/stb"
cp "$src/stb_image.h" "$prefix/include/stb/"
printf '#define STB_IMAGE_IMPLEMENTATION\n#include "stb_image.h"\n' >"$work/stb_image.c"
$cc -O2 -c -I"$src" "$work/stb_image.c" -o "$work/stb_image.o" >>"$log" 2>&1
$triple-gcc-ar-posix rcs "$prefix/lib/libstb.a" "$work/stb_image.o"
done_step stb_image
fi

if step utfcpp; then
version=$(awk '$1=="libutfcpp-dev"{print $2}' "$versions_file")
(cd "$work" && apt-get download "libutfcpp-dev=$version") >>"$log" 2>&1
dpkg-deb -x "$work"/libutfcpp-dev_*.deb "$work/utfcpp"
mkdir -p "$prefix/include"
cp -r "$work/utfcpp/usr/include/utf8cpp" "$prefix/include/"
done_step utfcpp
fi

if step assimp; then
# Debian's patches take draco, utf8cpp and stb_image from the system: no draco (only the X
# importer is built), the other two from the prefix.
src=$(unpack assimp)
sed -i '/find_package(draco CONFIG REQUIRED)/d; /target_link_libraries(assimp ${DRACO_LIBRARIES})/d' \
  "$src/code/CMakeLists.txt"
cmake_build "$src" -DASSIMP_BUILD_ALL_IMPORTERS_BY_DEFAULT=OFF -DASSIMP_BUILD_X_IMPORTER=ON \
  -DASSIMP_BUILD_ALL_EXPORTERS_BY_DEFAULT=OFF -DASSIMP_NO_EXPORT=ON -DASSIMP_BUILD_TESTS=OFF \
  -DASSIMP_BUILD_ASSIMP_TOOLS=OFF -DASSIMP_BUILD_SAMPLES=OFF -DASSIMP_BUILD_ZLIB=OFF \
  -DASSIMP_WARNINGS_AS_ERRORS=OFF -DASSIMP_INSTALL_PDB=OFF -DASSIMP_BUILD_DRACO=OFF \
  -DZLIB_ROOT="$prefix" \
  -DCMAKE_CXX_FLAGS="-Wa,-mbig-obj -I$prefix/include/utf8cpp -I$prefix/include"
done_step assimp
fi

if step googletest; then
src=$(unpack googletest)
cmake_build "$src" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_force_shared_crt=ON
done_step googletest
fi

if step nlohmann-json; then
src=$(unpack nlohmann-json3)
cmake_build "$src" -DJSON_BuildTests=OFF -DJSON_Install=ON
done_step nlohmann-json
fi

# WebP and HEIF photos: libheif with libde265 for HEIC and dav1d for AVIF, decoders only (the
# tests read stored HEIF pictures where they cannot encode). dav1d without its assembly, which
# would need nasm: an AVIF photo decodes slower, and a picture folder decodes one ahead.
if step libwebp; then
src=$(unpack libwebp)
cmake_build "$src" -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
  -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF \
  -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF
done_step libwebp
fi

if step libde265; then
src=$(unpack libde265)
cmake_build "$src" -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF
done_step libde265
fi

if step dav1d; then
src=$(unpack dav1d)
meson setup "$work/build-dav1d" "$src" --cross-file "$cross" --prefix "$prefix" --libdir lib \
  --buildtype release --default-library static -Denable_tools=false -Denable_tests=false \
  -Denable_asm=false >>"$log" 2>&1
ninja -C "$work/build-dav1d" -j"$jobs" install >>"$log" 2>&1
done_step dav1d
fi

if step libheif; then
src=$(unpack libheif)
# Only the prefix's pkg-config files: the system's gdk-pixbuf would bring in its loader.
PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig cmake_build "$src" -DWITH_EXAMPLES=OFF -DBUILD_TESTING=OFF \
  -DENABLE_PLUGIN_LOADING=OFF -DWITH_LIBDE265=ON -DWITH_DAV1D=ON -DWITH_X265=OFF \
  -DWITH_AOM_DECODER=OFF -DWITH_AOM_ENCODER=OFF -DWITH_RAV1E=OFF -DWITH_SvtEnc=OFF \
  -DWITH_JPEG_DECODER=OFF -DWITH_JPEG_ENCODER=OFF -DWITH_OpenJPEG_DECODER=OFF \
  -DWITH_OpenJPEG_ENCODER=OFF -DCMAKE_FIND_LIBRARY_SUFFIXES=.a
done_step libheif
fi

cp "$versions_file" "$prefix/versions.txt"
touch "$prefix/.complete"
trap - ERR
rm -rf "$work"
echo "build-windows-deps: done"
echo "$prefix"
