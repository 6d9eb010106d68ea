#!/bin/sh
# Times the recording machine on the whole show: with the frame log only (one hash per
# scanned frame), and with a video file written as well. Prints the wall time and how many
# times faster than real time each run was.
#
#   bench/show/capture_speed.sh [BUILD_DIR] [mp4|mkv ...]
#
# BUILD_DIR defaults to ./build; the video kinds default to mp4. Output goes to a
# temporary directory that is removed afterwards.
set -eu
build=${1:-build}
[ $# -gt 0 ] && shift
kinds=${*:-mp4}
capture="$build/zoxmulb-capture"
data="$build/data"
[ -x "$capture" ] || { echo "no $capture: build the zoxmulb-capture target first" >&2; exit 2; }
[ -d "$data" ] || { echo "no $data: build the zox_assets target first" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

# run NAME ARGS...: one capture, timed; the log's exit line gives the emulated length.
run() {
    name=$1
    shift
    start=$(date +%s.%N)
    "$capture" --data "$data" --log "$tmp/$name.jsonl" "$@" >/dev/null 2>"$tmp/$name.err" || {
        echo "$name: the capture failed:" >&2
        cat "$tmp/$name.err" >&2
        exit 1
    }
    end=$(date +%s.%N)
    ms=$(tail -n 1 "$tmp/$name.jsonl" | sed -n 's/^{"ms":\([0-9.]*\),.*"event":"exit".*/\1/p')
    [ -n "$ms" ] || { echo "$name: no exit line in the log" >&2; exit 1; }
    awk -v n="$name" -v s="$start" -v e="$end" -v ms="$ms" 'BEGIN {
        wall = e - s
        printf "%-12s emulated %7.1f s  wall %7.2f s  %7.1fx real time\n", n, ms / 1000, wall, ms / 1000 / wall
    }'
}

run log
for kind in $kinds; do
    run "video-$kind" --video "$tmp/show.$kind"
    ls -l "$tmp/show.$kind" | awk '{ printf "             file %.1f MB\n", $5 / 1e6 }'
done
