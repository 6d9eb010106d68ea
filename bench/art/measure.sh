#!/bin/sh
# The art's and the music's numbers for one build of the show.
#
#   bench/art/measure.sh BUILD_DIR [OUT_DIR]
#
# Records the show with BUILD_DIR/zoxmulb-capture (BUILD_DIR/data, or the folder the build
# found), then prints: the round things' width/height in pixels, each 3D scene's mean frame
# change, the stereo image and each channel's level, loudness and peak (FFmpeg's ebur128),
# the first caption's time, the strongest change in the music near each scene's start and
# the level over the ending. OUT_DIR (default a temporary folder) keeps show.wav,
# show.jsonl and one folder of frames per 3D scene. ARTMEASURE names another build's
# artmeasure, for a build that has none.
set -eu
build=$(cd "$1" && pwd)
out=${2:-$(mktemp -d)}
mkdir -p "$out"
here=$(cd "$(dirname "$0")" && pwd)
capture="$build/zoxmulb-capture"
[ -x "$capture" ] || capture=$(find "$build" -name zoxmulb-capture -type f -perm -u+x | head -n 1)
measure=${ARTMEASURE:-$build/bench/artmeasure}
[ -x "$measure" ] || measure=$(find "$build" -name artmeasure -type f -perm -u+x | head -n 1)
data="$build/data"

echo "== pictures ($data)"
"$measure" shapes "$data"

echo "== the show"
"$capture" --data "$data" --no-progress --wav "$out/show.wav" --log "$out/show.jsonl" > "$out/show.stdout"
"$capture" --data "$data" --list-scenes > "$out/scenes.txt"
sed 's/^/  /' "$out/scenes.txt"

echo "== mean frame change of the 3D scenes"
# Each scene from its start to the next one's.
awk -F '\t' '{ name[NR] = $1 } END { for (i = 1; i < NR; ++i) print name[i], name[i + 1] }' "$out/scenes.txt" |
while read -r scene next; do
    case $scene in
        fire_cube|tex_intro|shield_3d|strange_plasma_cube|web_cube|gourade_3d) ;;
        *) continue ;;
    esac
    rm -rf "$out/frames-$scene"
    "$capture" --data "$data" --no-progress --from "$scene" --to "$next" --frames "$out/frames-$scene" > /dev/null
    printf '  %-20s ' "$scene"
    "$measure" frames "$out/frames-$scene"
done

echo "== stereo and levels"
"$measure" stereo "$out/show.wav"
for ch in 0 1; do
    printf '  channel %s: ' "$ch"
    ffmpeg -hide_banner -nostats -i "$out/show.wav" -af "pan=mono|c0=c$ch,ebur128" -f null - 2>&1 |
        awk '/Integrated loudness:/ { f = 1 } f && /I:/ { print "integrated", $2, $3; exit }'
done
ffmpeg -hide_banner -nostats -i "$out/show.wav" -af ebur128=peak=true -f null - 2>&1 |
    awk '/Integrated loudness:/ { f = 1 } f && /I:/ { i = $2 } f && /LRA:/ && !l { l = $2 } f && /Peak:/ { p = $2 }
         END { printf "  both channels: integrated %s LUFS, loudness range %s LU, true peak %s dBFS\n", i, l, p }'
sox "$out/show.wav" -n stats 2>&1 | awk '/Pk lev dB|Flat factor|Pk count/ { print "  sox", $0 }'

echo "== timing"
"$measure" timing "$out/show.wav" "$out/show.jsonl"
echo "(outputs in $out)"
