#!/usr/bin/env bash
# The Controls form in a real window: dbvantor (SDL2 backend) opens it in a virtual X server;
# real X clicks choose a tab of the page control and page the track bar, and screenshots
# show the picture sheet and the progress bars following the track bar. Skips (exit 77) only
# when xvfb-run is not installed.
#   test_controls_x11.sh DBVANTOR_EXECUTABLE
set -uo pipefail
exe=${1:?usage: test_controls_x11.sh DBVANTOR_EXECUTABLE}

if [ "${2:-}" != --inside ]; then
  if ! command -v xvfb-run >/dev/null; then
    echo "SKIP: xvfb-run is not installed (Debian package xvfb)"
    exit 77
  fi
  for tool in xdotool import convert; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
  done
  exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$0" "$exe" --inside
fi

work=$(mktemp -d)
export DBVANTOR_HOME="$work/home"
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
out=$work/out.txt err=$work/err.txt
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
pixel() { convert "$1" -format "%[hex:p{$2,$3}]" info: | cut -c1-6 | tr 'A-F' 'a-f'; }

"$exe" --form controls --trace >"$out" 2>"$err" &
pid=$!
for _ in $(seq 300); do
  grep -qF "dbvantor: ready" "$out" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
grep -qF "dbvantor: form controls" "$out" || { fail "the Controls form did not open"; cat "$err"; exit 1; }
wid=
for _ in $(seq 100); do
  wid=$(xdotool search --name '^Standard controls$' 2>/dev/null | head -n 1)
  [ -n "$wid" ] && break
  sleep 0.1
done
[ -n "$wid" ] || { fail "no window named 'Standard controls'"; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$wid")"
[ "$WIDTH" = 1024 ] && [ "$HEIGHT" = 560 ] || fail "window is ${WIDTH}x$HEIGHT, expected 1024x560"

# Form coordinates (the window's top-left corner) of what is clicked and looked at.
tab_x=96 tab_y=348          # the "Picture" tab
sun_x=180 sun_y=420         # inside the stretched picture's sun, once the sheet shows
track_x=722 track_y=375     # the track bar's channel, right of the thumb
bar_x=688 bar_y=448         # the smooth progress bar, beyond its first fill

import -window root "$work/before.png"
[ "$(pixel "$work/before.png" $((X + sun_x)) $((Y + sun_y)))" != ffff00 ] ||
  fail "the picture shows before its tab is chosen"
[ "$(pixel "$work/before.png" $((X + bar_x)) $((Y + bar_y)))" != 000080 ] ||
  fail "the progress bar is filled before the track bar moved"

xdotool mousemove $((X + tab_x)) $((Y + tab_y)) click 1
sleep 0.5
xdotool mousemove $((X + track_x)) $((Y + track_y)) click 1
sleep 0.5
import -window root "$work/after.png"
got=$(pixel "$work/after.png" $((X + sun_x)) $((Y + sun_y)))
[ "$got" = ffff00 ] || fail "the picture sheet does not show after a click on its tab (pixel $got)"
got=$(pixel "$work/after.png" $((X + bar_x)) $((Y + bar_y)))
[ "$got" = 000080 ] || fail "the progress bar did not follow the track bar (pixel $got)"

[ "$failures" = 0 ] || exit 1
echo "Controls form in a real window: tab chosen, track bar paged, progress bar followed"
