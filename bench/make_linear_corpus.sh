#!/usr/bin/env bash
# bench/make_linear_corpus.sh DIR: writes zint BMPs of every linear row of tests/fixtures/zint_cases.tsv (option
# "linear") into DIR, at scales 1 to 3, upright and turned by 90 degrees, for bench/read_corpus DIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: make_linear_corpus.sh DIR}
mkdir -p "$out"
grep -v '^#' "$root/tests/fixtures/zint_cases.tsv" | while IFS=$'\t' read -r name arguments _ _ _ options; do
    case " $options " in *" linear "*) ;; *) continue ;; esac
    eval "args=($arguments)"
    # zint's own --scale in the row is replaced by the corpus scales.
    kept=()
    for a in "${args[@]}"; do
        case "$a" in --scale=*) ;; *) kept+=("$a") ;; esac
    done
    for scale in 1 2 3; do
        for turn in 0 90; do
            zint "${kept[@]}" --scale="$scale" --rotate="$turn" -o "$out/$name-s$scale-r$turn.bmp"
        done
    done
done
