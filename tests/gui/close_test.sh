#!/usr/bin/env bash
# Closing the main window the way a window manager does (Alt+F4 through
# openbox) must end the program by itself, with status 0: right after the ID
# was given, and after boxes have been shown.
# Runs on a display of its own: xvfb-run -a close_test.sh build/velquist
set -uo pipefail
app=$1

openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null; [ -n "${pid:-}" ] && kill $pid 2>/dev/null' EXIT
for _ in $(seq 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break
  sleep 0.1
done

# The window named exactly $1, once it is visible and has the focus.
focus() {
  local w
  w=$(timeout 10 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1)
  [ -n "$w" ] || { echo "FAIL: no window \"$1\""; exit 1; }
  xdotool windowactivate --sync "$w"
}

# Presses Alt+F4 on the main window; the program must be gone within 5 s.
close_and_expect_exit() {
  focus Velquist
  xdotool key alt+F4
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "FAIL ($1): still running 5 s after the main window was closed"
    exit 1
  fi
  wait "$pid"
  local status=$?
  pid=
  [ "$status" -eq 0 ] || { echo "FAIL ($1): exit status $status"; exit 1; }
  echo "ok: $1"
}

# Right after the ID.
"$app" & pid=$!
focus ID; xdotool type 7; xdotool key Return
close_and_expect_exit "closed right after the ID"

# After the ID error box and the About box, reached through the real menu.
"$app" & pid=$!
focus ID; xdotool type x; xdotool key Return
focus Error; xdotool key Return
focus ID; xdotool type 7; xdotool key Return
focus Velquist; xdotool key F10; sleep 0.3; xdotool key Right Right Right Down Return
focus 'About program\.\.\.'; xdotool key Return
close_and_expect_exit "closed after two boxes"
