#!/bin/sh
# The live program's waits as a viewer meets them, on a fresh Xvfb screen, measured from
# outside the program (build/bench/live_latency): how late the show's picture comes after
# the start, and how long after a seeking key the new picture is on screen. Median, lowest
# and highest of RUNS runs (default 5) per case, with the machine's load.
#
#   bench/frontends/live_latency.sh [BUILD_DIR] [CASE ...]
#
# Cases (default all): start, near (→ at 1:00, paused), scene7 and scene8 (keys 7 and 8
# while the intro's first caption stands still, 3 s in: web_cube at 2:05.7, gourade_3d at
# 2:20.1), pgdn_end (PgDn at 2:50 in the end scroller: the credits, paused), end_region (→
# at 2:40: 2:50 in the end scroller, paused), home_credits (Home on the credits), and clicks on
# the control bar's timeline while paused: click_start (from 1:30 to 0:10, the intro's lit
# logo), click_middle (from 0:10 to 1:30, the plasma cube), click_end (from 1:30 to 2:50, the
# end scroller). ZOXMULB runs another build of the
# program (A/B); SDL_AUDIODRIVER (default disk: a device with its own clock that writes
# what it plays to a scratch file) chooses the sound device.
#
# start: the show's first lit picture is its frame at 1.929 s (the intro is dark until
# then), so the figure is the time from the start to that picture minus those 1.929 s:
# what the show is late by, as it plays with its sound.
set -eu
build=${1:-build}
[ $# -gt 0 ] && shift
cases=${*:-start near scene7 scene8 pgdn_end end_region home_credits click_start click_middle click_end}
runs=${RUNS:-5}
tool="$build/bench/live_latency"
bin=${ZOXMULB:-$build/zoxmulb}
data="$build/data"
[ -x "$tool" ] || { echo "no $tool: it needs libx11-dev and libxtst-dev" >&2; exit 2; }
[ -x "$bin" ] || { echo "no $bin" >&2; exit 2; }
tmp=$(mktemp -d)
disp=:$((300 + $$ % 500))
Xvfb "$disp" -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$tmp"' EXIT INT TERM
sleep 1
export DISPLAY=$disp SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-disk} SDL_DISKAUDIOFILE=$tmp/sound.raw
echo "$(basename "$bin") ($bin); sound: $SDL_AUDIODRIVER; $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"

# The emulated time (ms) of the show's first picture that is not the first one (dark).
first_lit=$("$build/zoxmulb-capture" --data "$data" --no-progress --log "$tmp/show.jsonl" --to 20 >/dev/null 2>&1 &&
    awk -F'"' '/"event":"frame"/ { if (h == "") h = $(NF-1); else if ($(NF-1) != h) { sub(/^\{"ms":/, "", $0); split($0, a, ","); print a[1]; exit } }' \
        "$tmp/show.jsonl")
[ -n "$first_lit" ] || { echo "no lit frame in the show's first 20 s" >&2; exit 1; }

# The show's length (ms) from a whole run's log, and the timeline's share of SECONDS.
length_ms=""
share() {
    if [ -z "$length_ms" ]; then
        "$build/zoxmulb-capture" --data "$data" --no-progress --log "$tmp/whole.jsonl" >/dev/null 2>&1
        length_ms=$(awk -F'[:,]' '/"event":"exit"/ { print $2 }' "$tmp/whole.jsonl")
    fi
    awk -v s="$1" -v l="$length_ms" 'BEGIN { printf "%.6f", s * 1000 / l }'
}

# measure NAME ARGS...: RUNS figures of `live_latency ARGS`, then their median and range.
measure() {
    name=$1
    shift
    : >"$tmp/$name"
    i=0
    while [ "$i" -lt "$runs" ]; do
        if v=$("$tool" "$@" 2>>"$tmp/errors"); then
            [ "$name" = start ] && v=$(awk -v v="$v" -v l="$first_lit" 'BEGIN { printf "%.1f", v - l }')
            echo "$v" >>"$tmp/$name"
        fi
        i=$((i + 1))
    done
    n=$(wc -l <"$tmp/$name")
    if [ "$n" -eq 0 ]; then
        echo "$name: no figure ($(tail -n 1 "$tmp/errors" 2>/dev/null))"
        return
    fi
    sort -n "$tmp/$name" | awk -v name="$name" -v n="$n" '
        { v[NR] = $1 }
        END { m = (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
              printf "%-13s median %7.1f ms   (%.1f .. %.1f, %d runs)\n", name, m, v[1], v[n], n }'
}

for c in $cases; do
    case $c in
        start) measure start lit -- "$bin" --data "$data" ;;
        near) measure near seek --pause Right -- "$bin" --data "$data" --start 1:00 ;;
        scene7) measure scene7 seek --dark --settle 3000 7 -- "$bin" --data "$data" ;;
        scene8) measure scene8 seek --dark --settle 3000 8 -- "$bin" --data "$data" ;;
        pgdn_end) measure pgdn_end seek --pause Next -- "$bin" --data "$data" --start 2:50 ;;
        end_region) measure end_region seek --pause Right -- "$bin" --data "$data" --start 2:40 ;;
        home_credits) measure home_credits seek Home -- "$bin" --data "$data" --start credits ;;
        # The timeline's share for a time: the show's length is its last frame's time.
        click_start) measure click_start seek --pause "click:$(share 10)" -- "$bin" --data "$data" --start 1:30 ;;
        click_middle) measure click_middle seek --pause "click:$(share 90)" -- "$bin" --data "$data" --start 0:10 ;;
        click_end) measure click_end seek --pause "click:$(share 170)" -- "$bin" --data "$data" --start 1:30 ;;
        *) echo "unknown case $c" >&2 ;;
    esac
done
