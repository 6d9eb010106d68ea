#!/bin/sh
# Times the recording machine on the whole show, as a user runs it: the whole process,
# median of several runs. Cases: no output, every frame hashed into the log, and video
# files. Prints the median wall time and how many times faster than real time that is.
#
#   bench/show/capture_speed.sh [BUILD_DIR] [CASE ...]
#
# BUILD_DIR defaults to ./build; the cases (none, log, mp4, mkv) default to all four.
# RUNS sets the runs per case (default 10 for none and log, 3 for the videos). Uses
# hyperfine when it is installed, else times the runs itself. Output goes to a temporary
# directory that is removed afterwards. The machine's load is printed with the figures:
# other work on the machine slows every case, the video ones most.
set -eu
build=${1:-build}
[ $# -gt 0 ] && shift
cases=${*:-none log mp4 mkv}
capture="$build/zoxmulb-capture"
data="$build/data"
[ -x "$capture" ] || { echo "no $capture: build the zoxmulb-capture target first" >&2; exit 2; }
[ -d "$data" ] || { echo "no $data: build the zox_assets target first" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

# The show's emulated length, from the log's exit line.
"$capture" --data "$data" --log "$tmp/length.jsonl" >/dev/null 2>&1 || { echo "the capture failed" >&2; exit 1; }
ms=$(tail -n 1 "$tmp/length.jsonl" | sed -n 's/^{"ms":\([0-9.]*\),.*"event":"exit".*/\1/p')
[ -n "$ms" ] || { echo "no exit line in the log" >&2; exit 1; }
echo "show: $(awk -v ms="$ms" 'BEGIN { printf "%.1f", ms / 1000 }') s emulated; $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"

# median NAME RUNS COMMAND: the median wall time of RUNS runs, in seconds.
median() {
    name=$1 runs=$2
    shift 2
    if command -v hyperfine >/dev/null 2>&1; then
        hyperfine -N -w 1 -r "$runs" --export-json "$tmp/$name.json" "$*" >/dev/null 2>&1 ||
            { echo "$name: the capture failed" >&2; exit 1; }
        sed -n 's/^ *"median": \([0-9.e+-]*\),*$/\1/p' "$tmp/$name.json" | head -n 1
    else
        i=0
        while [ "$i" -lt "$runs" ]; do
            start=$(date +%s.%N)
            "$@" >/dev/null 2>&1 || { echo "$name: the capture failed" >&2; exit 1; }
            end=$(date +%s.%N)
            echo "$end - $start" | bc
            i=$((i + 1))
        done | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
    fi
}

for c in $cases; do
    case $c in
        none) set -- ;;
        log) set -- --log "$tmp/show.jsonl" ;;
        mp4 | mkv) set -- --video "$tmp/show.$c" ;;
        *) echo "unknown case '$c' (none, log, mp4, mkv)" >&2; exit 2 ;;
    esac
    case $c in none | log) runs=${RUNS:-10} ;; *) runs=${RUNS:-3} ;; esac
    wall=$(median "$c" "$runs" "$capture" --data "$data" "$@")
    awk -v n="$c" -v w="$wall" -v ms="$ms" -v r="$runs" 'BEGIN {
        printf "%-5s median of %2d  wall %7.3f s  %7.1fx real time\n", n, r, w, ms / 1000 / w
    }'
    if [ "$c" = mp4 ] || [ "$c" = mkv ]; then
        ls -l "$tmp/show.$c" | awk '{ printf "      file %.1f MB\n", $5 / 1e6 }'
    fi
done
