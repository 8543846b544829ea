#!/usr/bin/env bash
# ./run.sh IMAGE.bmp [options]: set up what is missing, build, and read the image.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
. "$root/scripts/setup.sh"
if [ $# -lt 1 ]; then
    echo "usage: ./run.sh IMAGE.bmp [solvaren-read options]" >&2
    exit 64
fi
solvaren_install_packages
solvaren_build default
exec "$root/build/default/tools/solvaren-read" "$@"
