#!/bin/sh
# The live program's memory over a whole show and over ten more in a row: zoxmulb under
# Xvfb (sound through SDL's dummy driver, which keeps a real device's clock), its resident
# set sampled once a second while the show plays to its credits; then ten times a seek to
# the end scroller (which replays the show up to there, 166 s of it, on a fresh machine)
# and back to the start. Prints the resident set at the show's start, its largest while
# playing, and after each of the ten replays.
#
#   bench/frontends/live_memory.sh [BUILD_DIR]
#
# Needs xvfb-run and xdotool. Takes about four minutes (the show plays in real time).
set -eu
build=$(cd "${1:-build}" && pwd)
command -v xvfb-run >/dev/null && command -v xdotool >/dev/null || { echo "needs xvfb-run and xdotool" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
cat >"$tmp/run.sh" <<SCRIPT
set -u
rss() { awk '/VmRSS/ { print int(\$2 / 1024) }' /proc/\$pid/status; }
SDL_AUDIODRIVER=dummy "$build/zoxmulb" --data "$build/data" >/dev/null 2>&1 & pid=\$!
for i in \$(seq 150); do w=\$(xdotool search --name '^ZOX\$' 2>/dev/null | head -1); [ -n "\$w" ] && break; sleep 0.1; done
sleep 1; echo "start: \$(rss) MB"
peak=0
for s in \$(seq 183); do r=\$(rss); [ "\$r" -gt "\$peak" ] && peak=\$r; sleep 1; done
echo "whole show: largest \$peak MB, at the credits \$(rss) MB"
xdotool mousemove 640 300 windowfocus \$w; sleep 0.2
for i in \$(seq 10); do xdotool key 9; sleep 3; xdotool key Home; sleep 2; echo "replay \$i: \$(rss) MB"; done
kill -TERM \$pid; wait \$pid
SCRIPT
timeout 600 xvfb-run -a -s '-screen 0 1280x1024x24' sh "$tmp/run.sh"
