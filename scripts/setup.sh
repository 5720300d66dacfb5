#!/usr/bin/env bash
# Installs the Debian packages the build (and, with --test, the tests) need,
# then configures and builds. Sourced by run.sh and test.sh.
set -euo pipefail

need_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
}

BUILD_PACKAGES=(g++ cmake make libwxgtk3.2-dev fonts-dejavu-core libcli11-dev nlohmann-json3-dev)
# libgtk-3-dev: the GUI tests drive the real GTK file chooser; openbox,
# xdotool and x11-utils: closing the window as a window manager does.
TEST_PACKAGES=(libgtest-dev xvfb xauth desktop-file-utils appstream man-db dpkg-dev shared-mime-info libglib2.0-bin
               pkg-config libgtk-3-dev openbox xdotool x11-utils clang libclang-rt-14-dev)

configure_and_build() {
  local dir=$1; shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" "$@"
  fi
  cmake --build "$dir" -j"$(nproc)"
}
