#!/usr/bin/env bash
# Runs a Windows program under wine with a prefix of the build folder's own (made on first use, 5-11 s).
# The server and wineboot get no standard streams: holding the caller's pipe open, they would keep ctest
# waiting after the test ended.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
: "${WINEPREFIX:=${SOLVAREN_WINE_PREFIX:-$here/build/win64/wine-prefix}}"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
mkdir -p "$WINEPREFIX"
wineserver -p60 </dev/null >/dev/null 2>&1 || : # already running
# The prefix is made once; a made one needs no boot per run (about a second each).
[ -f "$WINEPREFIX/system.reg" ] || wine wineboot </dev/null >/dev/null 2>&1 || :
exec wine "$@"
