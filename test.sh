#!/usr/bin/env bash
# ./test.sh: set up what is missing, build, then run the full suite (default), the unit tests under ASan/UBSan,
# the Windows build's tests under wine and the fuzz targets over their seeds and regression inputs.
#
# The four presets share no build output, so they run side by side, each as one chain (build, then its tests):
# one preset's build fills the cores another's test tail leaves idle. The Windows and fuzz chains are the short
# ones and run at a lower priority, so that they take what the other two leave rather than lengthen them. Each
# chain writes build/logs/<preset>.log, printed whole when the chain ends; the run fails if any chain fails.
# The asan preset's tests keep 32 MB of freed memory in quarantine (its ASAN_OPTIONS) rather than ASan's 256: a
# freed block is still caught until the process has freed 32 MB more, at a sixth less CPU for the asan tests.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
. "$root/scripts/setup.sh"
solvaren_install_packages
jobs=$(nproc)
# The low-priority chains' builds: enough to use idle cores, few enough that four compiling chains stay within
# memory.
low_jobs=$(((jobs + 1) / 2))
# On a small machine (CI's two cores) four chains at once would only stretch each test towards its timeout:
# there the chains run one after another, each with every core.
# SOLVAREN_SIDE_BY_SIDE=yes or no chooses for a run (to compare the two).
side_by_side=${SOLVAREN_SIDE_BY_SIDE:-yes}
if [ -z "${SOLVAREN_SIDE_BY_SIDE:-}" ] && [ "$jobs" -lt 8 ]; then
    side_by_side=no
fi
[ "$side_by_side" = yes ] || low_jobs=$jobs

chain_default() {
    solvaren_build default
    # The benchmarks run only on request, but they are compiled here so that none stops building unseen; beside
    # the suite, which does not use them.
    (cd "$root" && cmake --build --preset default --target benchmarks) &
    local bench=$!
    local status=0
    (cd "$root" && ctest --preset default -j "$jobs") || status=$?
    wait "$bench" || status=$?
    return "$status"
}

chain_asan() {
    solvaren_build asan
    (cd "$root" && ctest --preset asan -j "$jobs")
}

chain_win64() {
    solvaren_build win64 "$low_jobs"
    (cd "$root" && ctest --preset win64 -j "$jobs")
}

chain_fuzz() {
    solvaren_build fuzz "$low_jobs"
    (cd "$root" && ctest --preset fuzz -j "$jobs")
}

logs=$root/build/logs
mkdir -p "$logs"
declare -A chain_of started
# Each chain in a process group of its own, so that a run that is stopped stops its chains' builds and tests too.
set -m
trap 'for pid in "${!chain_of[@]}"; do kill -- "-$pid" 2>/dev/null || :; done' EXIT
failed=()
# Waits for the next chain to end and prints its log and verdict.
reap_one() {
    local status=0 pid preset elapsed verdict=passed
    wait -n -p pid "${!chain_of[@]}" || status=$?
    preset=${chain_of[$pid]}
    unset "chain_of[$pid]"
    elapsed=$((SECONDS - started[$preset]))
    if [ "$status" -ne 0 ]; then
        verdict="FAILED (exit $status)"
        failed+=("$preset")
    fi
    echo "==== $preset: begin of build/logs/$preset.log ===="
    cat "$logs/$preset.log"
    echo "==== $preset: $verdict after $((elapsed / 60)) min $((elapsed % 60)) s ===="
}

for preset in default asan win64 fuzz; do
    nice_level=0
    case $preset in win64 | fuzz) nice_level=10 ;; esac
    # A subshell of its own, so that set -e stops the chain at its first failing step.
    (
        set -e
        renice -n "$nice_level" -p "$BASHPID" >/dev/null
        "chain_$preset"
    ) </dev/null >"$logs/$preset.log" 2>&1 &
    chain_of[$!]=$preset
    started[$preset]=$SECONDS
    echo "test.sh: $preset started (log build/logs/$preset.log)" >&2
    [ "$side_by_side" = yes ] || reap_one
done
while [ ${#chain_of[@]} -gt 0 ]; do
    reap_one
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "test.sh: failed: ${failed[*]}" >&2
    exit 1
fi
echo "test.sh: every preset passed" >&2
