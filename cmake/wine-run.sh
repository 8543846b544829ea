#!/usr/bin/env bash
# Runs a Windows program under wine with a prefix of the build folder's own (made on first use, 5-11 s).
# The server and wineboot get no standard streams: holding the caller's pipe open, they would keep ctest
# waiting after the test ended.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
: "${WINEPREFIX:=${SOLVAREN_WINE_PREFIX:-$here/build/win64/wine-prefix}}"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
mkdir -p "$WINEPREFIX"
# A server that starts here also needs its services (about a second); wineboot starts them with no standard
# streams. Started by the program's own wine, they would inherit its streams and hold the caller's pipe open
# for as long as the server lives, a minute past the last program.
if wineserver -p60 </dev/null >/dev/null 2>&1 || [ ! -f "$WINEPREFIX/system.reg" ]; then
    wine wineboot </dev/null >/dev/null 2>&1 || :
fi
exec wine "$@"
