#!/usr/bin/env bash
# Reads a list of BMP files with one solvaren-read binary and writes everything it reported into one text
# file, so that two builds (before and after a change) can be compared with diff.
#
#   bench/compare-reads.sh [-j JOBS] [-t TIMES] BINARY LIST OUT [OPTION...]
#
# LIST holds one BMP path a line ("-" reads the list from stdin); further tab-separated fields on a line
# are options for that file only (bench/zint-case-list.sh writes such a list). Every OPTION goes to
# solvaren-read for every file; --all-types stands for --types with every type name but PATCHCODE. OUT gets,
# per file in list order, a line "== FILE [ITS OPTIONS] exit N" followed by the file's stdout (names, values,
# confidences, corners); stderr is left out, so a trace does not disturb the comparison. With -t, TIMES gets
# "MS<TAB>FILE" per file (wall clock, process start included), slowest first; times are kept out of OUT.
#
#   bench/compare-reads.sh old/solvaren-read files.txt before.txt --all-types
#   bench/compare-reads.sh build/default/tools/solvaren-read files.txt after.txt --all-types
#   diff before.txt after.txt && echo identical
set -euo pipefail

usage() {
    sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 64
}

jobs=${JOBS:-2}
times=""
while getopts "j:t:h" opt; do
    case $opt in
    j) jobs=$OPTARG ;;
    t) times=$OPTARG ;;
    *) usage ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 3 ] || usage
binary=$1
list=$2
out=$3
shift 3
[ -x "$binary" ] || { echo "compare-reads: $binary is not executable" >&2; exit 66; }

all_types="INDUSTRY2OF5,INTERLEAVED2OF5,IATA2OF5,DATALOGIC2OF5,INVERTED2OF5,BCDMATRIX,MATRIX2OF5,CODE32,CODE39"
all_types+=",CODABAR,CODE93,CODE128,EAN13,EAN8,UPCA,UPCE,ADD5,ADD2,EAN128,POSTNET,PDF417,DATAMATRIX"
all_types+=",CODE39EXTENDED,CODE93EXTENDED,QRCODE,INTELLIGENTMAIL,ROYALPOST4STATE,AUSTRALIANPOST4STATE,AZTEC"
all_types+=",GS1DATABAR,UPU4STATE,MICROPDF417,PLANET,MICROQRCODE"
options=()
for o in "$@"; do
    if [ "$o" = "--all-types" ]; then
        options+=(--types "$all_types")
    else
        options+=("$o")
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ "$list" = "-" ]; then
    cat >"$work/list"
else
    cp "$list" "$work/list"
fi

# One numbered job per file; each writes its own piece, and the pieces are joined in list order.
# printf with no argument would still write one empty option, which solvaren-read takes for a file name.
: >"$work/options"
[ ${#options[@]} -eq 0 ] || printf '%s\0' "${options[@]}" >"$work/options"
export binary work
run_one() {
    local n=$1 line=$2 rc=0 t0 t1 opts=() fields=() file
    mapfile -d '' -t opts <"$work/options"
    IFS=$'\t' read -r -a fields <<<"$line"
    file=${fields[0]}
    t0=$(date +%s%N)
    "$binary" "${opts[@]+"${opts[@]}"}" "${fields[@]:1}" "$file" >"$work/$n.out" 2>/dev/null || rc=$?
    t1=$(date +%s%N)
    printf '== %s exit %d\n' "${fields[*]}" "$rc" >"$work/$n.head"
    printf '%d\t%s\n' $(((t1 - t0) / 1000000)) "$file" >"$work/$n.ms"
}
export -f run_one
awk 'NF { printf "%d\t%s\n", NR, $0 }' "$work/list" |
    while IFS=$'\t' read -r n file; do printf '%s\0%s\0' "$n" "$file"; done |
    xargs -0 -n 2 -P "$jobs" bash -c 'run_one "$@"' run_one_job

: >"$out"
: >"$work/ms"
for n in $(awk 'NF { print NR }' "$work/list"); do
    [ -f "$work/$n.head" ] || { echo "compare-reads: file $n of the list was not run" >&2; exit 70; }
    cat "$work/$n.head" "$work/$n.out" >>"$out"
    cat "$work/$n.ms" >>"$work/ms"
done
if [ -n "$times" ]; then
    sort -t$'\t' -k1,1nr "$work/ms" >"$times"
fi
echo "compare-reads: $(awk 'NF' "$work/list" | wc -l) files -> $out" >&2
