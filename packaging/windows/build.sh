#!/usr/bin/env bash
# Builds the show for 64-bit Windows with MinGW-w64 and writes the zip that Windows users
# download, with the sources archive of its GPL and LGPL libraries beside it:
#
#   packaging/windows/build.sh [NATIVE_BUILD [OUT]]
#     OUT/zox-mulba-VERSION-win64.zip
#     OUT/zox-mulba-VERSION-win64-sources.zip
#
# NATIVE_BUILD (default build/) is a finished native build: the show's data files and the
# generated sources come from its tools. The libraries are built by libs.sh and kept
# outside the clone. OUT (default build-win/) holds the cross build in obj/ (its tests run
# under Wine: ctest --test-dir OUT/obj) and the zip's tree in zip/.
#
# The zip is the same bytes for the same commit: the programs carry no link time and no
# path of the build machine, and every entry in the archives has the commit's time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
native=$(realpath "${1:-$root/build}")
out=$(realpath -m "${2:-$root/build-win}")
jobs=${ZOX_JOBS:-8}
host=x86_64-w64-mingw32

for f in "$native/data/MULBA009.ZOX" "$native/gen/font437.cpp" "$native/gen/mulbarix.cpp"; do
  [ -f "$f" ] || { echo "build-win: $f is missing: build the native tree first (./zox build)" >&2; exit 1; }
done

# ---- the libraries ------------------------------------------------------------------------------
PKG_CONFIG_LIBDIR=$("$here/libs.sh")
export PKG_CONFIG_LIBDIR
cache=${ZOX_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zox-mulba/win64}

# ---- the programs -------------------------------------------------------------------------------
mkdir -p "$out"
# CMake keeps what pkg-config found: a tree configured against other builds of the libraries
# (a recipe or a source version changed since) is configured afresh.
if [ -f "$out/obj/CMakeCache.txt" ] && ! grep -qxF "ZOX_WIN_LIBS:STRING=$PKG_CONFIG_LIBDIR" "$out/obj/CMakeCache.txt"; then
  rm -f "$out/obj/CMakeCache.txt"
fi
cmake -S "$root" -B "$out/obj" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DZOX_NATIVE_BUILD="$native" -DZOX_BENCH=OFF -DZOX_TESTS=${ZOX_WIN_TESTS:-OFF} \
  -DZOX_WIN_LIBS:STRING="$PKG_CONFIG_LIBDIR" >/dev/null
cmake --build "$out/obj" -j "$jobs"
version=$(sed -n 's/.*kZoxVersion\[\] = "\(.*\)";/\1/p' "$out/obj/gen/zox_version.h")
name=zox-mulba-$version-win64

# Every time in the archives, and the one that strip writes into each program, is the
# commit's.
epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 315532800)
export SOURCE_DATE_EPOCH=$epoch

stage=$out/zip/$name
rm -rf "$out/zip"
cmake --install "$out/obj" --prefix "$stage" --strip >/dev/null

# ---- what is read beside them ---------------------------------------------------------------------
# Text files with Windows line ends, so that every editor shows them as they are.
crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }
crlf "$root/LICENSE" "$stage/LICENSE.txt"
crlf "$root/README.md" "$stage/README.txt"
mkdir -p "$stage/manual"
date=$(sed -n 's/^set(ZOX_MAN_DATE \(.*\))/\1/p' "$root/packaging/CMakeLists.txt")
for page in zoxmulb.6 zoxmulb-capture.6 zoxpic.1; do
  sed -e "s/@PROJECT_VERSION@/$version/g" -e "s/@ZOX_MAN_DATE@/$date/g" "$root/packaging/man/$page.in" \
    | MANWIDTH=80 LC_ALL=C.UTF-8 man --nj --nh -l -Tutf8 - 2>/dev/null | col -bx >"$out/$page.txt"
  crlf "$out/$page.txt" "$stage/manual/${page%.*}.txt"
  rm "$out/$page.txt"
done

# Every library linked into the programs, with its notices: Debian's copyright file of the
# source package it was built from, and the licence texts those files name.
notices=$stage/notices
mkdir -p "$notices"
{
  echo "The programs in this folder contain these libraries, linked in statically."
  echo "Each one's copyright notices and licence are in the file named after it."
  echo
  printf '%-24s %-34s %s\n' "library" "Debian source package" "in"
  for dir in "$cache"/*/notices; do
    read -r pkg ver <"$dir/version"
    lib=$(basename "$(dirname "$dir")"); lib=${lib%%-[0-9]*}
    case $lib in
      sdl2) used="zoxmulb.exe" ;;
      libopenmpt) used="zoxmulb.exe, zoxmulb-capture.exe" ;;
      zlib|libpng) used="zoxmulb.exe, zoxmulb-capture.exe, zoxpic.exe" ;;
      libimagequant) used="zoxpic.exe" ;;
      x264) used="zoxmulb-capture-video.dll" ;;
      ffmpeg) used="zoxmulb-capture-video.dll, zoxpic.exe (swscale)" ;;
      *) used="?" ;;
    esac
    printf '%-24s %-34s %s\n' "$lib" "$pkg $ver" "$used"
    cp "$dir/copyright" "$out/$lib.txt"
    crlf "$out/$lib.txt" "$notices/$lib.txt"
    rm "$out/$lib.txt"
  done
  printf '%-24s %-34s %s\n' "xxhash" "xxhash $(dpkg-query -W -f='${Version}' libxxhash-dev)" "zoxmulb.exe, zoxmulb-capture.exe (header only)"
  printf '%-24s %-34s %s\n' "mingw-w64 runtime" "mingw-w64 $(dpkg-query -W -f='${Version}' mingw-w64-common)" "every program"
  printf '%-24s %-34s %s\n' "GCC runtime" "gcc-mingw-w64 $(dpkg-query -W -f='${Version}' gcc-mingw-w64-base)" "every program (GCC Runtime Library Exception)"
  echo
  echo "x264 is under the GNU General Public License, version 2 or later, and so is"
  echo "zoxmulb-capture-video.dll, which contains it; libimagequant is under the GNU General"
  echo "Public License, version 3 or later, and so is zoxpic.exe, which contains it. FFmpeg's"
  echo "libraries are under the GNU Lesser General Public License, version 2.1 or later."
  echo "Their complete corresponding source code, with this project's own source and the"
  echo "scripts that built these files, is in $name-sources.zip, published beside this"
  echo "zip. The project's own code is under the MIT licence (LICENSE.txt)."
} >"$out/NOTICES.txt"
crlf "$out/NOTICES.txt" "$notices/README.txt"
rm "$out/NOTICES.txt"
for f in /usr/share/doc/libxxhash-dev/copyright:xxhash /usr/share/doc/mingw-w64-common/copyright:mingw-w64 \
         /usr/share/doc/gcc-mingw-w64-base/copyright:gcc-runtime; do
  [ -f "${f%%:*}" ] && crlf "${f%%:*}" "$notices/${f##*:}.txt"
done
for l in GPL-2 GPL-3 LGPL-2.1; do crlf "/usr/share/common-licenses/$l" "$notices/$l.txt"; done

# ---- the archives ----------------------------------------------------------------------------------
python3 "$here/zip.py" --epoch "$epoch" "$out/$name.zip" "$out/zip" "$name"

# The sources: x264's, FFmpeg's and libimagequant's Debian source packages as fetched, and
# this project's tree at the commit built.
src=$out/sources/$name-sources
rm -rf "$out/sources"
mkdir -p "$src"
for pkg in x264 ffmpeg libimagequant; do
  for d in "$cache"/src/${pkg}_*/; do
    [ -f "$d/.done" ] || continue
    for f in "$d"/*.dsc "$d"/*.tar.*; do cp "$f" "$src/"; done
  done
done
git -C "$root" archive --format=tar --prefix=zox-mulba-$version/ HEAD >"$src/zox-mulba-$version.tar"
python3 "$here/zip.py" --epoch "$epoch" "$out/$name-sources.zip" "$out/sources" "$name-sources"
rm -rf "$out/sources"
ls -l "$out/$name.zip" "$out/$name-sources.zip" | awk '{print "build-win: " $5 " bytes  " $9}'
