#!/usr/bin/env bash
# tests/windows/read-zint-cases.sh RUNNER TOOL DIR: draws each row of tests/fixtures/zint_cases.tsv with zint (a
# rotations row also turned by 90, 180 and 270 degrees, read at orientation 3) and reads it with TOOL through
# RUNNER (wine-run.sh for solvaren-read.exe) with the row's options; each read must give the row's name and value.
# Rows read with control characters or appended check characters need switches the tool does not have, and the
# turns by +-30 and 135 degrees need a resampler: both stay with the blackbox tests.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runner=${1:?usage: read-zint-cases.sh RUNNER TOOL DIR}
tool=${2:?usage: read-zint-cases.sh RUNNER TOOL DIR}
out=${3:?usage: read-zint-cases.sh RUNNER TOOL DIR}
mkdir -p "$out"
failures=0
reads=0
# Reads FILE with OPTIONS... as one wine start: the output, carriage returns taken out.
read_one() {
    local file=$1 got
    shift
    # A wine process that stalls as it starts is stopped and run once more; a tool that hangs hangs twice.
    got=$(timeout 120 "$runner" "$tool" "$@" "$file" 2>&1 | tr -d '\r')
    if [ $? = 124 ]; then
        echo "retried $file after 120 s" >&2
        got=$(timeout 120 "$runner" "$tool" "$@" "$file" 2>&1 | tr -d '\r')
    fi
    # Under heavy load a wine start now and then ends with no output at all, not even an error; the tool itself
    # reads the same file the same way every time, so a second empty run is a real miss.
    if [ -z "$got" ]; then
        echo "retried $file after an empty run" >&2
        got=$(timeout 120 "$runner" "$tool" "$@" "$file" 2>&1 | tr -d '\r')
    fi
    printf '%s' "$got"
}
# The reads, grouped by the tool's options: each group is read by one wine start, which prints one line per file
# in order (a wine start costs more than the read). One result per file is wanted: a group whose lines are not
# exactly the files' expected names and values is read again file by file, so that each miss is named.
declare -A group_files group_expected group_labels
groups=()
while IFS=$'\t' read -r name arguments expected_name expected_value orientation options; do
    [ -n "$name" ] || continue
    # The table escapes any byte as \xNN; the tool escapes only the unprintable ones, in capitals.
    expected_value=$(printf '%s' "$expected_value" |
        perl -pe 's/\\x([0-9A-Fa-f]{2})/my $c = hex $1; $c >= 0x20 && $c < 0x7f ? chr $c : sprintf("\\x%02X", $c)/ge')
    case " $options " in *" control "* | *" appendcheck "*) continue ;; esac
    eval "args=(${arguments//\\/\\\\})" # the row's \xNN escapes are zint's
    own=()
    turns=(0)
    for option in $options; do
        case "$option" in
        types=*) own+=(--types "${option#types=}") ;;
        reverse) own+=(--ink 2) ;;
        rotations) turns=(0 90 180 270) ;;
        esac
    done
    for turn in "${turns[@]}"; do
        file="$out/$name-r$turn.bmp"
        if ! zint "${args[@]}" --rotate="$turn" -o "$file" >/dev/null; then
            echo "FAIL $name: zint ${args[*]}"
            failures=$((failures + 1))
            continue
        fi
        at=$orientation
        [ "$turn" = 0 ] || at=3
        reads=$((reads + 1))
        # One group per options and turn, so that a group never holds one row's symbol twice.
        key="--orientation $at ${own[*]}"$'\t'"$turn"
        if [ -z "${group_files[$key]+set}" ]; then
            groups+=("$key")
            group_files[$key]=
            group_expected[$key]=
            group_labels[$key]=
        fi
        group_files[$key]+="$file"$'\n'
        group_expected[$key]+="$expected_name	$expected_value"$'\n'
        group_labels[$key]+="$name turned $turn"$'\n'
    done
done < <(grep -v '^#' "$root/tests/fixtures/zint_cases.tsv")
for key in "${groups[@]}"; do
    read -ra own <<<"${key%%$'\t'*}"
    mapfile -t files < <(printf '%s' "${group_files[$key]}")
    mapfile -t expected < <(printf '%s' "${group_expected[$key]}")
    mapfile -t labels < <(printf '%s' "${group_labels[$key]}")
    got=$(timeout 600 "$runner" "$tool" "${own[@]}" "${files[@]}" 2>&1 | tr -d '\r')
    if [ "$(printf '%s\n' "$got" | cut -f1,2)" = "$(printf '%s\n' "${expected[@]}")" ]; then
        continue
    fi
    for i in "${!files[@]}"; do
        got=$(read_one "${files[$i]}" "${own[@]}")
        # One result: the row's name and value, then confidence and corners.
        if [ "$(printf '%s\n' "$got" | cut -f1,2)" != "${expected[$i]}" ]; then
            echo "FAIL ${labels[$i]} (${own[*]}): expected [${expected[$i]}], got [$got]"
            failures=$((failures + 1))
        fi
    done
done
echo "$reads reads, $failures failures"
[ "$failures" = 0 ] && [ "$reads" -gt 0 ]
