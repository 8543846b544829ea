#!/usr/bin/env bash
# ./test.sh: set up what is missing, build, then run the full suite (default), the unit tests under ASan/UBSan,
# the Windows build's tests under wine and the fuzz targets over their seeds and regression inputs.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
. "$root/scripts/setup.sh"
solvaren_install_packages
jobs=$(nproc)
solvaren_build default
# The benchmarks run only on request, but they are compiled here so that none stops building unseen.
(cd "$root" && cmake --build --preset default --target benchmarks >&2)
(cd "$root" && ctest --preset default -j "$jobs")
solvaren_build asan
(cd "$root" && ctest --preset asan -j "$jobs")
solvaren_build win64
(cd "$root" && ctest --preset win64 -j "$jobs")
solvaren_build fuzz
(cd "$root" && ctest --preset fuzz -j "$jobs")
