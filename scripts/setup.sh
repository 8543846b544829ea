#!/usr/bin/env bash
# Shared set-up of run.sh and test.sh: install missing Debian packages, configure and build a preset.
# Idempotent: apt runs only when dpkg-query finds a package missing; ninja rebuilds only what changed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

solvaren_install_packages() {
    local missing=()
    while read -r pkg; do
        pkg=${pkg%%#*}
        pkg=${pkg//[[:space:]]/}
        [ -z "$pkg" ] && continue
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done <"$root/debian-packages.txt"
    if [ ${#missing[@]} -gt 0 ]; then
        local sudo=""
        [ "$(id -u)" -ne 0 ] && sudo=sudo
        echo "installing: ${missing[*]}" >&2
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
    fi
}

# solvaren_build PRESET [JOBS]: JOBS limits the build's parallel jobs (ninja's default otherwise).
solvaren_build() {
    local preset=$1
    local parallel=()
    [ $# -ge 2 ] && parallel=(-j "$2")
    # A subshell, so that the caller's relative paths (run.sh's image) keep their meaning.
    (
        cd "$root"
        if [ ! -f "build/$preset/build.ninja" ]; then
            cmake --preset "$preset" >&2
        fi
        cmake --build --preset "$preset" "${parallel[@]}" >&2
    )
}
