#!/usr/bin/env bash
# Closing the main window the way a window manager does (Alt+F4 through
# openbox) must end the program by itself, with status 0: right after the ID
# was given, and after boxes have been shown.
# Starts a display of its own: close_test.sh build/velquist tests/data
set -uo pipefail
app=$1
data=$2

. "$(dirname "$0")/wm.sh"
trap stop_desktop EXIT
start_desktop

# Right after the ID.
"$app" & pid=$!
focus ID; xdotool type 7; xdotool key Return
close_and_expect_exit Velquist "closed right after the ID"

# After the ID error box and the About box, reached through the real menu.
"$app" & pid=$!
focus ID; xdotool type x; xdotool key Return
focus Error; xdotool key Return
focus ID; xdotool type 7; xdotool key Return
focus Velquist; xdotool key F10; sleep 0.3; xdotool key Right Right Right Down Return
focus 'About program\.\.\.'; xdotool key Return
close_and_expect_exit Velquist "closed after two boxes"

# Before the print named on the command line has opened: the window waits
# for the window manager to give it its size first. The program is stopped
# as soon as its main window is managed, as a loaded machine may leave it,
# the window is closed, and the program goes on with the close and its
# overdue wait at once. A missing print would show the open error box.
for start in "$data/print_600x600_075.wsq" /nonexistent/F0012.bmp; do
  "$app" "$start" & pid=$!
  focus ID; xdotool type 7
  coproc spy { exec xprop -root -spy _NET_CLIENT_LIST; }
  read -r -u "${spy[0]}" before
  xdotool key Return
  main=
  while read -r -u "${spy[0]}" line; do
    for w in ${line#*# }; do
      w=${w%,}
      [[ $before == *"$w"* ]] && continue
      kill -STOP "$pid"; main=$w; break 2
    done
  done
  kill "$spy_PID" 2>/dev/null; wait "$spy_PID" 2>/dev/null
  [ -n "$main" ] || { echo "FAIL: the main window was never managed"; exit 1; }
  title=$(xdotool getwindowname "$main")
  [ "$title" = Velquist ] || { echo "FAIL: \"$title\" was shown before the program could be stopped"; exit 1; }
  xdotool windowactivate --sync "$main" key alt+F4
  kill -CONT "$pid"
  expect_exit "closed before $(basename "$start") opened"
done
