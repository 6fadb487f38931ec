#!/usr/bin/env bash
# sdk_instructions.sh NEW [OLD] [CORES] [FIELDS]: counts the host instructions korvane-headless executes for
# FIELDS fields (default 200) of every program of console-sdk/ and console-sdk-built/ (KORV_SDK_DIR and
# KORV_SDK_BUILT_DIR name other folders), under valgrind's callgrind, pinned to CORES (default 2-12), and
# prints per program the millions of instructions per field, and with OLD (a path, or "-" for none) the
# ratio NEW / OLD. The count repeats to a few parts in a million from run to run, where the real-time
# factor of sdk_speed.sh moves by several percent on a busy machine: it shows steps too small to measure by
# the clock (it does not see what the clock sees of caches and branch prediction).
set -u
new="$1"; old="${2:--}"; cores="${3:-2-12}"; fields="${4:-200}"
command -v valgrind > /dev/null || { echo "valgrind is not installed"; exit 1; }
testdata="$(cd "$(dirname "$0")/../../.." && pwd)/shared/testdata"
sdk="${KORV_SDK_DIR:-$testdata/console-sdk}"
built="${KORV_SDK_BUILT_DIR:-$testdata/console-sdk-built}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
builds="new"; [ "$old" != "-" ] && builds="old new"
count() {  # count BINARY PROGRAM: instructions of one run, or 0 when it failed
    local out="$work/callgrind.out"
    rm -f "$out"
    taskset -c "$cores" valgrind --tool=callgrind --callgrind-out-file="$out" "$1" "$2" --fields "$fields" --bench \
        > /dev/null 2>&1 || { echo 0; return; }
    sed -n 's/^summary: *\([0-9]*\)/\1/p' "$out" | head -1
}
printf '%-14s' program
for which in $builds; do printf ' %12s' "$which M/field"; done
[ "$old" != "-" ] && printf ' %9s' "new/old"
printf '\n'
for p in "$sdk"/*.cof "$sdk"/*.rom "$built"/*.cof; do
    [ -e "$p" ] || continue
    printf '%-14s' "$(basename "$p")"
    declare -A n=()
    for which in $builds; do
        bin="$new"; [ "$which" = old ] && bin="$old"
        n[$which]="$(count "$bin" "$p")"
        awk -v c="${n[$which]:-0}" -v f="$fields" 'BEGIN { printf " %12.2f", c / f / 1e6 }'
    done
    if [ "$old" != "-" ]; then
        awk -v a="${n[new]:-0}" -v b="${n[old]:-0}" 'BEGIN { if (b > 0) printf " %9.4f", a / b; else printf " %9s", "-" }'
    fi
    printf '\n'
done
