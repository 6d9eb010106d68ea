#!/usr/bin/env bash
# Builds the static libraries of the Windows programs with MinGW-w64, from Debian's source
# packages, and prints the pkg-config search path that finds them (one line, folders joined
# by colons).
#
#   packaging/windows/libs.sh
#
# Sources and builds are kept outside the clone, in ZOX_WIN_CACHE (default
# ${XDG_CACHE_HOME:-$HOME/.cache}/zox-mulba/win64):
#   apt/                      a source list of our own (the machine's apt lists are left alone)
#   src/NAME_VERSION/         the source package as apt-get source fetched and unpacked it
#   NAME-VERSION-RECIPE/      the installed library: include/, lib/, lib/pkgconfig/, notices/
# RECIPE is a hash of the recipe below and of the compiler, so a changed recipe or a new
# compiler builds afresh; a folder that is missing or unfinished is built again.
# The version is the one of the machine's -dev package, so that the Windows programs get
# the same code as the native ones; when the archive no longer has that version, the newest
# one is taken.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cache=${ZOX_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zox-mulba/win64}
jobs=${ZOX_JOBS:-8}
host=x86_64-w64-mingw32
mkdir -p "$cache/src"

log() { echo "libs-win: $*" >&2; }

# ---- fetching --------------------------------------------------------------------------------
apt_opts=()
apt_ready=0
apt_setup() {
  [ "$apt_ready" -eq 0 ] || return 0
  local dir="$cache/apt"
  mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/parts"
  local suite
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  local key=/usr/share/keyrings/debian-archive-keyring.gpg
  {
    echo "deb-src [signed-by=$key] http://deb.debian.org/debian $suite main"
    echo "deb-src [signed-by=$key] http://deb.debian.org/debian $suite-updates main"
    echo "deb-src [signed-by=$key] http://deb.debian.org/debian-security $suite-security main"
  } >"$dir/sources.list"
  apt_opts=(-o "Dir::Etc::SourceList=$dir/sources.list" -o "Dir::Etc::SourceParts=$dir/parts"
            -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache")
  [ "$(id -u)" -ne 0 ] || apt_opts+=(-o APT::Sandbox::User=root)
  apt-get -qq "${apt_opts[@]}" update
  apt_ready=1
}

# fetch SOURCE_PACKAGE VERSION: unpacks the source into src/ (once) and sets $src to its
# tree and $version to the version fetched.
fetch() {
  local pkg=$1 want=$2
  # A version that had to be replaced by the newest is remembered, not asked for again.
  local taken="$cache/src/${pkg}_$(strip_epoch "$want").taken"
  version=$want
  [ -f "$taken" ] && version=$(cat "$taken")
  local have="$cache/src/${pkg}_$(strip_epoch "$version")"
  if [ -f "$have/.done" ]; then
    src=$(ls -d "$have"/*/ | head -n 1)
    src=${src%/}
    return 0
  fi
  apt_setup
  local tmp="$cache/src/.fetch-$pkg"
  rm -rf "$tmp"
  mkdir -p "$tmp"
  log "fetching $pkg $want (Debian source package)"
  if ! (cd "$tmp" && apt-get -qq "${apt_opts[@]}" source "$pkg=$want" >/dev/null 2>&1); then
    log "$pkg $want is no longer in the archive: taking the newest"
    rm -rf "$tmp"
    mkdir -p "$tmp"
    (cd "$tmp" && apt-get -qq "${apt_opts[@]}" source "$pkg" >/dev/null)
  fi
  local dsc
  dsc=$(ls "$tmp"/*.dsc)
  version=$(sed -n 's/^Version: //p' "$dsc")
  local dir="$cache/src/${pkg}_$(strip_epoch "$version")"
  rm -rf "$dir"
  mv "$tmp" "$dir"
  touch "$dir/.done"
  [ "$version" = "$want" ] || echo "$version" >"$taken"
  src=$(ls -d "$dir"/*/ | head -n 1)
  src=${src%/}
}
strip_epoch() { echo "${1#*:}"; }

# ---- building --------------------------------------------------------------------------------
# Paths of this machine stay out of the objects: the source and the prefix are named
# /src/NAME and /win64/NAME in file names that the compiler writes (assertions, debug
# information), so the programs are the same wherever the cache is.
cflags() {  # cflags NAME
  echo "-O2 -ffile-prefix-map=$src=/src/$1 -ffile-prefix-map=$prefix=/win64/$1"
}

toolchain=$root/packaging/windows/mingw-w64.cmake

wait_all() {  # waits for the background compiles, failing if any failed
  local pid status=0
  for pid in $(jobs -p); do wait "$pid" || status=1; done
  return $status
}

recipe_zlib() {
  # The library's files compiled as they are: Debian's source has neither the Windows
  # makefile nor its resource file, and the configure script sends MinGW there.
  local objs=() f
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
           inftrees trees uncompr zutil; do
    objs+=("$work/$f.o")
    $host-gcc-posix $(cflags zlib) -c "$src/$f.c" -o "$work/$f.o" &
  done
  wait_all
  $host-gcc-ar-posix rcs "$work/libz.a" "${objs[@]}"
  mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
  cp "$src/zlib.h" "$src/zconf.h" "$prefix/include/"
  cp "$work/libz.a" "$prefix/lib/"
  local upstream=${version#*:}; upstream=${upstream%%[.-]dfsg*}; upstream=${upstream%-*}
  cat >"$prefix/lib/pkgconfig/zlib.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: zlib
Description: zlib compression library
Version: $upstream
Libs: -L\${libdir} -lz
Cflags: -I\${includedir}
PC
}

recipe_libpng() {
  cmake -S "$src" -B "$work" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="$(cflags libpng)" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DZLIB_INCLUDE_DIR="$(lib_prefix zlib)/include" -DZLIB_LIBRARY="$(lib_prefix zlib)/lib/libz.a" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON >/dev/null
  cmake --build "$work" -j "$jobs" >/dev/null
  cmake --install "$work" >/dev/null
  # zlib comes through its own pkg-config file, which says where it is.
  sed -i -e 's/^Requires.private:.*/Requires.private: zlib/' -e 's/^Libs.private: -lz /Libs.private: /' \
    "$prefix/lib/pkgconfig/libpng16.pc" "$prefix/lib/pkgconfig/libpng.pc"
}

recipe_sdl2() {
  cmake -S "$src" -B "$work" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="$(cflags sdl2)" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=ON >/dev/null
  cmake --build "$work" -j "$jobs" >/dev/null
  cmake --install "$work" >/dev/null
  # The programs have a main() of their own and choose their own subsystem: no SDL2main,
  # no -mwindows from the library.
  sed -i -e 's/ -lSDL2main//; s/ -mwindows//' "$prefix/lib/pkgconfig/sdl2.pc"
}

recipe_libopenmpt() {
  (cd "$work" && "$src/configure" --host=$host --prefix="$prefix" --enable-static --disable-shared \
    --disable-openmpt123 --disable-examples --disable-tests --disable-doxygen-doc \
    --without-zlib --without-mpg123 --without-ogg --without-vorbis --without-vorbisfile \
    --without-portaudio --without-portaudiocpp --without-pulseaudio --without-sndfile --without-flac \
    CC=$host-gcc-posix CXX=$host-g++-posix CFLAGS="$(cflags libopenmpt)" CXXFLAGS="$(cflags libopenmpt)" \
    >/dev/null)
  make -C "$work" -j "$jobs" >/dev/null
  make -C "$work" install >/dev/null
}

recipe_libimagequant() {
  # The library's C files, built as its Makefile does (its configure only writes config.mk).
  local lib=$src
  [ -f "$lib/libimagequant.h" ] || lib=$src/lib
  mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
  local objs=() f
  for f in "$lib"/*.c; do
    case $(basename "$f") in example.c) continue ;; esac
    $host-gcc-posix $(cflags libimagequant) -std=c99 -Wno-attributes -DNDEBUG -msse2 -DUSE_SSE=1 -fno-math-errno -funroll-loops \
      -c "$f" -o "$work/$(basename "${f%.c}").o" &
    objs+=("$work/$(basename "${f%.c}").o")
  done
  wait_all
  $host-gcc-ar-posix rcs "$prefix/lib/libimagequant.a" "${objs[@]}"
  cp "$lib/libimagequant.h" "$prefix/include/"
  cat >"$prefix/lib/pkgconfig/imagequant.pc" <<PC
prefix=$prefix
Name: imagequant
Description: Small, portable C library for high-quality conversion of RGBA images to 8-bit indexed-color (palettized) images.
Version: ${version%-*}
Libs: -L\${prefix}/lib -limagequant -lm
Cflags: -I\${prefix}/include
PC
}

recipe_x264() {
  (cd "$work" && CC=$host-gcc-posix "$src/configure" --host=$host --cross-prefix=$host- --prefix="$prefix" \
    --enable-static --disable-cli --disable-opencl --disable-avs --disable-swscale --disable-lavf \
    --disable-ffms --disable-gpac --disable-lsmash --extra-cflags="$(cflags x264)" >/dev/null)
  make -C "$work" -j "$jobs" >/dev/null
  make -C "$work" install >/dev/null
}

recipe_ffmpeg() {
  # What the video writer and the picture tool use, and nothing else: the MP4 and Matroska
  # muxers, and their demuxers (the writer reads a recording back: the fragmented .mp4 to
  # write it whole, a cut file to say how far it plays), the AAC and FLAC encoders, the file
  # protocol, swscale. H.264 comes from x264, which the writer calls itself.
  (cd "$work" && "$src/configure" --prefix="$prefix" --enable-cross-compile --cross-prefix=$host- \
    --arch=x86_64 --target-os=mingw32 --cc=$host-gcc-posix --cxx=$host-g++-posix \
    --pkg-config=pkg-config --enable-static --disable-shared --disable-autodetect --disable-debug \
    --disable-programs --disable-doc --disable-network --disable-everything \
    --disable-avdevice --disable-avfilter --disable-postproc --disable-swresample \
    --enable-avcodec --enable-avformat --enable-avutil --enable-swscale \
    --enable-encoder=aac,flac --enable-muxer=mp4,matroska --enable-demuxer=mov,matroska \
    --enable-parser=h264,aac,flac --enable-protocol=file \
    --extra-cflags="$(cflags ffmpeg)" >/dev/null)
  make -C "$work" -j "$jobs" >/dev/null
  make -C "$work" install >/dev/null
}

# NAME SOURCE_PACKAGE VERSION_OF (the -dev package whose source version is wanted)
LIBS=(
  "zlib zlib zlib1g-dev"
  "libpng libpng1.6 libpng-dev"
  "sdl2 libsdl2 libsdl2-dev"
  "libopenmpt libopenmpt libopenmpt-dev"
  "libimagequant libimagequant libimagequant-dev"
  "x264 x264 libx264-dev"
  "ffmpeg ffmpeg libavcodec-dev"
)

compiler_id=$($host-gcc-posix --version | head -n 1)$($host-ld --version | head -n 1)
declare -A prefixes

lib_prefix() { echo "${prefixes[$1]}"; }

pcpath=()
for entry in "${LIBS[@]}"; do
  read -r name pkg dev <<<"$entry"
  want=$(dpkg-query -W -f='${source:Version}' "$dev" 2>/dev/null || true)
  [ -n "$want" ] || { log "$dev is not installed: cannot tell which $pkg to build"; exit 1; }
  fetch "$pkg" "$want"
  hash=$( { declare -f "recipe_$name" cflags; declare -f "recipe_$name" | grep -q toolchain && cat "$toolchain"
           echo "$compiler_id"; } | sha256sum | cut -c1-12)
  prefix="$cache/$name-$(strip_epoch "$version")-$hash"
  prefixes[$name]=$prefix
  if [ ! -f "$prefix/.done" ]; then
    log "building $name $version"
    start=$SECONDS
    rm -rf "$prefix"
    work="$cache/work-$name"
    rm -rf "$work"
    mkdir -p "$work" "$prefix"
    export PKG_CONFIG_LIBDIR
    PKG_CONFIG_LIBDIR=$(IFS=:; echo "${pcpath[*]}")
    # The build's own output goes to a log, shown when it fails. (Run apart, so that the
    # first command failing in the recipe ends it.)
    "recipe_$name" >"$cache/build-$name.log" 2>&1 &
    if ! wait $!; then
      tail -n 40 "$cache/build-$name.log" >&2
      log "building $name failed: the whole log is $cache/build-$name.log"
      exit 1
    fi
    rm -f "$cache/build-$name.log"
    # The notices that go with the binaries: Debian's copyright file of the source package.
    mkdir -p "$prefix/notices"
    cp "$src/debian/copyright" "$prefix/notices/copyright"
    echo "$pkg $version" >"$prefix/notices/version"
    rm -rf "$work"
    touch "$prefix/.done"
    log "built $name in $((SECONDS - start)) s"
    # Builds of other versions or recipes are not used again.
    for old in "$cache/$name"-[0-9]*; do
      [ "$old" = "$prefix" ] || rm -rf "$old"
    done
  fi
  pcpath+=("$prefix/lib/pkgconfig")
done
(IFS=:; echo "${pcpath[*]}")
