#!/usr/bin/env bash
# Closing the main window the way a window manager does (Alt+F4 through
# openbox) must end the program by itself, with status 0: right after the ID
# was given, and after boxes have been shown.
# Starts a display of its own: close_test.sh build/velquist
set -uo pipefail
app=$1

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
