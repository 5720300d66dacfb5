#!/usr/bin/env bash
# Installs what is missing, builds the application and the command-line tools
# in build/ (Release) and starts Velquist; arguments go to velquist.
set -euo pipefail
cd "$(dirname "$0")"

# --help and --version need no display; anything else opens the window.
needs_display=1
[ $# -eq 1 ] && [[ $1 == --help || $1 == --version ]] && needs_display=0
if [ $needs_display = 1 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display to show Velquist on: run it in a desktop session, or under xvfb-run (xvfb-run -a ./run.sh)" >&2
  exit 1
fi

. scripts/setup.sh
need_packages "${BUILD_PACKAGES[@]}"
configure build -DCMAKE_BUILD_TYPE=Release
# Only what runs: the test programs are built by test.sh.
cmake --build build -j"$(nproc)" --target velquist wsq2pgm gtm
exec ./build/velquist "$@"
