#!/usr/bin/env bash
# Builds the show for the browser into OUT (default build-web/): index.html, the script and
# wasm module, the audio worklet and the ten data files.
#
#   frontends/web/build.sh [NATIVE_BUILD [OUT]]
#
# NATIVE_BUILD (default build/) is a finished native build: it holds the data files, the
# intro's logo, the code page 437 font and the icons that its tools generated. libopenmpt is compiled from Debian's source
# package, fetched once with apt-get source through a source list of our own inside OUT
# (the machine's own apt lists are left alone) and kept there.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
native=$(realpath "${1:-$root/build}")
out=$(realpath -m "${2:-$root/build-web}")
mkdir -p "$out"

# Debian's emscripten runs its tools on node, which needs Debian's acorn modules.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

for f in "$native/data/MULBA009.ZOX" "$native/gen/font437.cpp" "$native/gen/mulbarix.cpp" \
         "$native/package-files/icons/256x256/apps/zox-mulba.png"; do
  [ -f "$f" ] || { echo "build-web: $f is missing: build the native tree first (./zox build)" >&2; exit 1; }
done

# ---- libopenmpt's source, the version the native kit links ------------------------------
version=$(dpkg-query -W -f='${source:Version}' libopenmpt-dev)
upstream=${version%-*}
src="$out/libopenmpt/libopenmpt-$upstream"
if [ ! -f "$src/libopenmpt/libopenmpt.h" ]; then
  apt_dir="$out/libopenmpt/apt"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $suite main" \
    >"$apt_dir/sources.list"
  apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
            -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
  [ "$(id -u)" -ne 0 ] || apt_opts+=(-o APT::Sandbox::User=root)
  echo "build-web: fetching libopenmpt $version (Debian source package)" >&2
  apt-get -qq "${apt_opts[@]}" update
  rm -rf "$src"
  (cd "$out/libopenmpt" && apt-get -qq "${apt_opts[@]}" source "libopenmpt=$version" >/dev/null)
  [ -f "$src/libopenmpt/libopenmpt.h" ] || { echo "build-web: apt-get source libopenmpt gave no $src" >&2; exit 1; }
fi

# ---- the wasm build ------------------------------------------------------------------------
emcmake cmake -S "$root/frontends/web" -B "$out/obj" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DZOX_LIBOPENMPT_SRC="$src" -DZOX_NATIVE_BUILD="$native" -DZOX_WEB_OUT="$out" >/dev/null
cmake --build "$out/obj" -j "${ZOX_JOBS:-$(nproc)}"
