#!/usr/bin/env bash
# bench/zint-case-list.sh DIR: draws every row of tests/fixtures/zint_cases.tsv with zint into DIR, upright and
# turned by 90, 180 and 270 degrees, and prints a list for bench/compare-reads.sh: each BMP with the row's reading
# options (its orientation, --types, --ink 2 for light bars on dark).
#
#   bench/zint-case-list.sh build/bench/zint >zint.list
#   bench/compare-reads.sh build/default/tools/solvaren-read zint.list after.txt [--grayscale]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: zint-case-list.sh DIR}
mkdir -p "$out"
grep -v '^#' "$root/tests/fixtures/zint_cases.tsv" | while IFS=$'\t' read -r name arguments _ _ orientation options; do
    [ -n "$name" ] || continue
    eval "args=($arguments)"
    own=(--orientation "$orientation")
    for option in $options; do
        case "$option" in
        types=*) own+=(--types "${option#types=}") ;;
        reverse) own+=(--ink 2) ;;
        esac
    done
    for turn in 0 90 180 270; do
        file="$out/$name-r$turn.bmp"
        zint "${args[@]}" --rotate="$turn" -o "$file" >/dev/null
        (
            IFS=$'\t'
            printf '%s\t%s\n' "$file" "${own[*]}"
        )
    done
done
