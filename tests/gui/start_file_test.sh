#!/usr/bin/env bash
# The real program started as a file manager or a shell starts it:
#   - --help, --version and wrong arguments answered without a display;
#   - `velquist FILE` opening FILE right after the examiner ID, as the open
#     command would: the print's title, or the open error box.
# Starts a display of its own: start_file_test.sh build/velquist tests/data
# With VELQUIST_SHOTS set, leaves a screenshot of the started print there.
set -uo pipefail
app=$(realpath "$1")
data=$(realpath "$2")
fail() { echo "FAIL: $*"; exit 1; }

# --- Without a display ---------------------------------------------------------
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$app" --version) || fail "--version exit status $?"
[[ $out =~ ^velquist\ [0-9] ]] || fail "--version printed '$out'"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$app" --help) || fail "--help exit status $?"
[[ $out == usage:\ velquist* ]] || fail "--help printed '$out'"
for bad in "--bogus" "a.wsq b.wsq" "-h"; do
  # shellcheck disable=SC2086
  err=$(env -u DISPLAY -u WAYLAND_DISPLAY "$app" $bad 2>&1 >/dev/null)
  status=$?
  [ $status -eq 2 ] || fail "'$bad' exit status $status"
  [[ $err == velquist:* ]] || fail "'$bad' said '$err'"
done
echo "ok: options without a display"

# --- On the display ---------------------------------------------------------------
. "$(dirname "$0")/wm.sh"
dir=$(mktemp -d)
trap 'stop_desktop; rm -rf "$dir"' EXIT
start_desktop
cp "$data/print_600x600_075.wsq" "$dir/F0012.WSQ"

# A relative name, from the folder it is in, in upper case as scanners write it.
(cd "$dir" && exec "$app" F0012.WSQ) & pid=$!
focus ID; xdotool type 7; xdotool key Return
focus 'Velquist - F0012\.wsq'
if [ -n "${VELQUIST_SHOTS:-}" ]; then
  sleep 1
  w=$(window 'Velquist - F0012\.wsq')
  import -window "$w" "$VELQUIST_SHOTS/velquist-start-file.png"
fi
close_and_expect_exit 'Velquist - F0012\.wsq' "the print named on the command line opens after the ID"

# A file that is not there: the open error box, and the empty window.
"$app" "$dir/missing.bmp" & pid=$!
focus ID; xdotool type 7; xdotool key Return
focus Error; xdotool key Return
close_and_expect_exit Velquist "a missing file gives the open error box"
