#!/usr/bin/env bash
# Runs a Windows program under Wine, quietly, in a Wine prefix of the build's
# own (made on first use, which takes a few seconds), so that tests neither
# touch nor depend on the user's ~/.wine.
set -euo pipefail
export WINEPREFIX=${VELQUIST_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/velquist/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ ! -d "$WINEPREFIX" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1 || true
fi
exec wine "$@"
