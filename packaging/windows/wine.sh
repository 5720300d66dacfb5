#!/usr/bin/env bash
# Runs a Windows program under Wine, quietly, in a Wine prefix of the build's
# own (made on first use, which takes a few seconds), so that tests neither
# touch nor depend on the user's ~/.wine. Wine's own tools wineserver and
# winepath are run as they are, on the same prefix:
#   wine.sh PROGRAM.exe ARGS...  |  wine.sh wineserver -k  |  wine.sh winepath -w PATH
. "$(dirname "$0")/../../scripts/setup.sh"
export WINEPREFIX=${VELQUIST_WINEPREFIX:-$VELQUIST_CACHE/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ ! -d "$WINEPREFIX" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1 || true
fi
case "${1:-}" in
  wineserver | winepath) exec "$@" ;;
  *) exec wine "$@" ;;
esac
