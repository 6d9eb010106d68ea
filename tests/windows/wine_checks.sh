#!/usr/bin/env bash
# The Windows zip under Wine, against the native build: the programs as a user unpacks them.
#
#   tests/windows/wine_checks.sh ZIP NATIVE_BUILD
#
# - the whole show through zoxmulb-capture.exe, from a folder that is not the program's:
#   the data folder beside the program found, the log (every frame's hash), the WAV, the
#   .mkv and the standard output the same bytes as the native recording machine's, and the
#   .mp4's H.264 stream (how much of its AAC sound differs is printed);
# - the data folder given with --data by a name in UTF-8;
# - Ctrl+C during a recording ends it with 130, its outputs closed;
# - zoxmulb.exe from another folder under Xvfb: it finds data\ beside it, shows the show's
#   frame for its time (the screenshot that F12 writes is one of the native frames of the
#   seconds it was playing), and Esc ends it with 0; --help is printed to its caller;
# - the window's scene finder (a second run of zoxmulb.exe) reports the native table;
# - zoxpic.exe turns a picture into PNG and back under a UTF-8 name, to the same file;
# - the credits in a terminal (tmux) show as the native program writes them.
# Prints one line per check and "N passed, N failed" at the end; fails if any failed.
set -uo pipefail
zip=$(realpath "$1")
native=$(realpath "$2")
work=$(mktemp -d)
[ -n "${ZOX_WINE_KEEP:-}" ] && echo "wine: keeping $work" || trap 'rm -rf "$work"' EXIT
export WINEDEBUG=-all
# Wine's own files, made once per build tree (wineboot takes a few seconds).
export WINEPREFIX=${WINEPREFIX:-$(dirname "$zip")/wine}
passed=0 failed=0
pass() { echo "wine: ok    $1"; passed=$((passed + 1)); }
fail() { echo "wine: FAIL  $1"; failed=$((failed + 1)); }
check() {  # check NAME COMMAND...
  local name=$1; shift
  if "$@"; then pass "$name"; else fail "$name"; fi
}

# Unpacked in a folder whose name has a space and letters beyond ASCII.
app="$work/Zox Démo/$(basename "$zip" .zip)"
mkdir -p "$work/Zox Démo"
(cd "$work/Zox Démo" && unzip -q "$zip") || { echo "wine: cannot unpack $zip"; exit 1; }
wine "$app/zoxmulb-capture.exe" --version >/dev/null 2>&1  # the prefix, made before anything is timed

# ---- the whole show, recorded ------------------------------------------------------------------
mkdir -p "$work/native" "$work/win"
(cd "$work/native" && "$native/zoxmulb-capture" --data "$native/data" --log show.jsonl --wav show.wav \
   --video show.mkv >stdout 2>stderr)
echo $? >"$work/native/status"
(cd "$work/win" && wine "$app/zoxmulb-capture.exe" --log show.jsonl --wav show.wav --video show.mkv \
   >stdout 2>stderr)
echo $? >"$work/win/status"
for f in status show.jsonl show.wav show.mkv stdout stderr; do
  check "whole show: $f the same as native" cmp -s "$work/native/$f" "$work/win/$f"
done
frames=$(grep -c '"event":"frame"' "$work/native/show.jsonl")
echo "wine:       ($frames frame hashes, $(stat -c %s "$work/native/show.mkv") bytes of .mkv)"
rm -f "$work/native/show.mkv" "$work/win/show.mkv"

# The .mp4: the same H.264 stream; its AAC sound is the encoder's floating point, which the
# two compilers round differently, so it is only measured.
(cd "$work/native" && "$native/zoxmulb-capture" --data "$native/data" --video show.mp4 --no-progress >/dev/null 2>&1) &
(cd "$work/win" && wine "$app/zoxmulb-capture.exe" --video show.mp4 --no-progress >/dev/null 2>&1)
wait
for d in native win; do ffmpeg -v error -i "$work/$d/show.mp4" -map 0:v -c copy -f h264 - | md5sum >"$work/$d/h264.md5"; done
check "whole show: the .mp4's H.264 stream the same as native" \
  bash -c "[ -s '$work/win/show.mp4' ] && cmp -s '$work/native/h264.md5' '$work/win/h264.md5'"
for d in native win; do ffmpeg -v error -i "$work/$d/show.mp4" -map 0:a -f s16le - >"$work/$d/aac.pcm"; done
python3 - "$work/native/aac.pcm" "$work/win/aac.pcm" <<'PY'
import array, sys
a, b = array.array("h"), array.array("h")
a.frombytes(open(sys.argv[1], "rb").read()); b.frombytes(open(sys.argv[2], "rb").read())
n = min(len(a), len(b))
d = [i for i in range(n) if a[i] != b[i]]
print("wine:       (.mp4 sound: %d of %d decoded samples differ from native, %.1f %%%s)"
      % (len(d), n, 100.0 * len(d) / max(n, 1), ", from %.1f s on" % (d[0] / 88200) if d else ""))
PY
rm -f "$work"/*/show.mp4 "$work"/*/aac.pcm

# ---- a data folder named in UTF-8 ------------------------------------------------------------------
mkdir -p "$work/données ü"
cp "$app"/data/* "$work/données ü/"
(cd "$work/win" && wine "$app/zoxmulb-capture.exe" --data "$work/données ü" --to 20 --log utf8.jsonl \
   >/dev/null 2>&1)
head -c "$(stat -c %s "$work/win/utf8.jsonl" 2>/dev/null || echo 0)" "$work/native/show.jsonl" >"$work/native/head.jsonl"
check "--data in UTF-8: the log's first 20 s as native" \
  bash -c "[ -s '$work/win/utf8.jsonl' ] && [ \"\$(grep -v '\"exit\"' '$work/win/utf8.jsonl' | md5sum)\" = \"\$(head -n \$(grep -vc '\"exit\"' '$work/win/utf8.jsonl') '$work/native/show.jsonl' | md5sum)\" ]"

# ---- the picture tool ------------------------------------------------------------------------------------
# A picture out to PNG and back under a name beyond the legacy code pages: the same file.
(cd "$work/données ü" && wine "$app/zoxpic.exe" decode MULBA003.ZOX "bild ♫.png" >/dev/null 2>&1 &&
   wine "$app/zoxpic.exe" encode "bild ♫.png" "neu ♫.ZOX" >/dev/null 2>&1)
check "zoxpic.exe: decode and encode with UTF-8 names give the same file" \
  cmp -s "$work/données ü/MULBA003.ZOX" "$work/données ü/neu ♫.ZOX"

# ---- the credits in a terminal ----------------------------------------------------------------------
# Wine's console in a terminal (tmux) shows what the program writes there: the credits' UTF-8
# shading and frame as the native program draws them, not one character per byte.
tmux -L zox-wine kill-server 2>/dev/null
tmux -L zox-wine new-session -d -s credits -x 100 -y 40 \
  "cd '$work/win' && wine '$app/zoxmulb-capture.exe' --no-progress; touch '$work/credits-done'; sleep 60"
for i in $(seq 300); do [ -f "$work/credits-done" ] && break; sleep 0.1; done
tmux -L zox-wine capture-pane -p -t credits >"$work/credits-screen" 2>/dev/null
tmux -L zox-wine kill-server 2>/dev/null
check "the credits in a terminal: UTF-8 as the native program writes it" \
  grep -qF "$(grep -m1 -F '░░▒▒▒▓▓▓▓' "$work/native/stdout" | sed 's/^ *//')" "$work/credits-screen"

# ---- Ctrl+C ----------------------------------------------------------------------------------------------
(cd "$work/win" && exec wine "$app/zoxmulb-capture.exe" --wav stopped.wav --video stopped.mkv >/dev/null 2>stopped.err) &
pid=$!
sleep 3
kill -INT $pid
wait $pid
status=$?
check "Ctrl+C: status 130 (was $status)" [ "$status" -eq 130 ]
check "Ctrl+C: the WAV closed with its header" \
  bash -c "[ \$(( \$(od -An -tu4 -j40 -N4 '$work/win/stopped.wav') + 44 )) -eq \$(stat -c %s '$work/win/stopped.wav') ]"
rm -f "$work/win/stopped.mkv"

# ---- the window's table of scenes, from a run of its own ------------------------------------------
# What the window's scene finder (a second run of zoxmulb.exe) reports: the native table.
wine "$app/zoxmulb.exe" --zox-scene-finder "$app/data" 2>/dev/null | tr -d '\r' | awk '$1 == "scene" { print $4 }' >"$work/finder"
"$native/zoxmulb-capture" --data "$native/data" --list-scenes | cut -f1 >"$work/scenes"
check "zoxmulb.exe's scene finder: the native scenes ($(wc -l <"$work/scenes"))" \
  bash -c "[ -s '$work/scenes' ] && cmp -s '$work/scenes' '$work/finder'"

# ---- the window ---------------------------------------------------------------------------------------------
check "zoxmulb.exe --help reaches its caller" bash -c "wine '$app/zoxmulb.exe' --help 2>/dev/null | grep -q '^Usage: zoxmulb'"
mkdir -p "$work/elsewhere"
cat >"$work/live.sh" <<LIVE
cd "$work/elsewhere"
wine "$app/zoxmulb.exe" --start 60 >out 2>err &
pid=\$!
t0=\$(date +%s%N)
for i in \$(seq 300); do w=\$(xdotool search --name '^ZOX\$' 2>/dev/null | head -n 1); [ -n "\$w" ] && break; sleep 0.1; done
[ -n "\$w" ] || { kill \$pid; exit 1; }
sleep 2
xdotool windowfocus \$w; sleep 0.3
xdotool key space; sleep 0.5
echo \$(( (\$(date +%s%N) - t0) / 1000000 )) >elapsed-ms
xdotool key F12; sleep 1
xdotool key Escape
wait \$pid
echo \$? >status
LIVE
# Wine's server and desktop, started above without a display, would keep the window off
# the screen: this prefix's are ended, so that new ones start on the Xvfb screen.
wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
timeout 120 xvfb-run -a -s '-screen 0 1280x1024x24' bash "$work/live.sh" >/dev/null 2>&1
live=$work/elsewhere
check "zoxmulb.exe: Esc ends it with 0" [ "$(cat "$live/status" 2>/dev/null)" = 0 ]
check "zoxmulb.exe: F12 wrote zoxmulb-0001.png and said so" \
  bash -c "[ -s '$live/zoxmulb-0001.png' ] && grep -qx 'saved zoxmulb-0001.png' '$live/err'"
check "zoxmulb.exe: found data\\ beside it (no complaint)" bash -c "! grep -q 'data' '$live/err'"
# The picture on screen is the show's at that time: one of the frames the native machine
# shows in the seconds from the start to when the show was paused (and a little after).
if [ -s "$live/zoxmulb-0001.png" ]; then
  to=$(( 60 + $(cat "$live/elapsed-ms") / 1000 + 2 ))
  mkdir -p "$work/frames"
  "$native/zoxmulb-capture" --data "$native/data" --from 60 --to "$to" --frames "$work/frames" >/dev/null 2>&1
  want=$(identify -format '%#\n' "$live/zoxmulb-0001.png")
  check "zoxmulb.exe: the screenshot is a native frame of 60 s to $to s" \
    bash -c "identify -format '%#\n' '$work/frames'/*.png | grep -qx '$want'"
else
  fail "zoxmulb.exe: the screenshot is a native frame"
fi

echo "wine: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
