#!/usr/bin/env bash
# sdk_speed.sh NEW [OLD] [CORE] [FIELDS] [RUNS]: runs korvane-headless --bench on every program of
# console-sdk/ and console-sdk-built/ (KORV_SDK_DIR and KORV_SDK_BUILT_DIR name other folders), pinned to one
# core, and prints per program the median of the runs: real-time factor by the wall clock and by processor
# time. With OLD (a path, or "-" for none) the two builds run alternately, so that both meet the same load.
set -u
new="$1"; old="${2:--}"; core="${3:-5}"; fields="${4:-1800}"; runs="${5:-3}"
testdata="$(cd "$(dirname "$0")/../../.." && pwd)/shared/testdata"
sdk="${KORV_SDK_DIR:-$testdata/console-sdk}"
built="${KORV_SDK_BUILT_DIR:-$testdata/console-sdk-built}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
median() { sort -n | awk '{v[NR]=$1} END {if (NR == 0) print 0; else print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
builds="new"; [ "$old" != "-" ] && builds="old new"
printf '%-14s' program
for which in $builds; do printf ' %9s %9s' "$which wall" "$which cpu"; done
printf '\n'
for p in "$sdk"/*.cof "$sdk"/*.rom "$built"/*.cof; do
    [ -e "$p" ] || continue
    name="$(basename "$p")"
    for which in $builds; do : > "$work/$which.wall"; : > "$work/$which.cpu"; done
    for ((i = 0; i < runs; i++)); do
        for which in $builds; do
            bin="$new"; [ "$which" = old ] && bin="$old"
            out="$(taskset -c "$core" "$bin" "$p" --fields "$fields" --bench 2>/dev/null)"
            sed -n 's/^fields\/s: .*(\([0-9.]*\) x real time)/\1/p' <<< "$out" >> "$work/$which.wall"
            sed -n 's/^fields per processor second: .*(\([0-9.]*\) x real time)/\1/p' <<< "$out" >> "$work/$which.cpu"
        done
    done
    printf '%-14s' "$name"
    for which in $builds; do
        printf ' %8.2fx %8.2fx' "$(median < "$work/$which.wall")" "$(median < "$work/$which.cpu")"
    done
    printf '\n'
done
