#!/usr/bin/env bash
# Installs what is missing, builds the Release build in build/ and starts Velquist.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh
need_packages "${BUILD_PACKAGES[@]}"
configure_and_build build -DCMAKE_BUILD_TYPE=Release
exec ./build/velquist "$@"
