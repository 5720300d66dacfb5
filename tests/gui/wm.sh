# Sourced by the tests that run the real program under a window manager, on
# a display of their own. The caller sets $pid to the program's process.

# openbox, once it manages windows: activating one needs _NET_ACTIVE_WINDOW,
# which a loaded machine may take a few seconds to announce.
start_wm() {
  openbox >/dev/null 2>&1 &
  wm=$!
  for _ in $(seq 150); do
    xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_ACTIVE_WINDOW && return 0
    sleep 0.1
  done
  echo "FAIL: openbox did not start"
  exit 1
}

# The id of the visible window named exactly $1 (a regular expression).
window() { timeout 10 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1; }

# The window named $1, once it is visible and has the focus.
focus() {
  local w
  w=$(window "$1")
  [ -n "$w" ] || { echo "FAIL: no window \"$1\""; exit 1; }
  xdotool windowactivate --sync "$w"
}

# Presses Alt+F4 on the window named $1; the program must be gone within 5 s,
# with status 0. $2 says what was tried.
close_and_expect_exit() {
  focus "$1"
  xdotool key alt+F4
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "FAIL ($2): still running 5 s after the main window was closed"
    exit 1
  fi
  wait "$pid"
  local status=$?
  pid=
  [ "$status" -eq 0 ] || { echo "FAIL ($2): exit status $status"; exit 1; }
  echo "ok: $2"
}
