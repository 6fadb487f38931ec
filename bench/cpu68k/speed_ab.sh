#!/usr/bin/env bash
# speed_ab.sh OLD NEW [CORE] [FIELDS] [RUNS]: runs two builds of korvane-headless alternately on one pinned core
# over the sample programs and prints, per sample and build, the median of the runs: real-time factor by the
# wall clock and by processor time.
set -u
old="$1"; new="$2"; core="${3:-5}"; fields="${4:-1200}"; runs="${5:-5}"
sdk="${KORV_SDK_DIR:-$(cd "$(dirname "$0")/../../.." && pwd)/shared/testdata/console-sdk}"
median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
for s in ${KORV_SAMPLES:-nvmsim.rom blitcook.cof cdboot.rom}; do
    : > /tmp/speed_ab.$$.old.wall; : > /tmp/speed_ab.$$.old.cpu
    : > /tmp/speed_ab.$$.new.wall; : > /tmp/speed_ab.$$.new.cpu
    for ((i = 0; i < runs; i++)); do
        for which in old new; do
            bin="$old"; [ "$which" = new ] && bin="$new"
            out="$(taskset -c "$core" "$bin" "$sdk/$s" --fields "$fields" --bench)"
            sed -n 's/^fields\/s: .*(\([0-9.]*\) x real time)/\1/p' <<< "$out" >> /tmp/speed_ab.$$.$which.wall
            sed -n 's/^fields per processor second: .*(\([0-9.]*\) x real time)/\1/p' <<< "$out" >> /tmp/speed_ab.$$.$which.cpu
        done
    done
    printf '%-13s old %6.2fx wall %6.2fx cpu   new %6.2fx wall %6.2fx cpu\n' "$s" \
        "$(median < /tmp/speed_ab.$$.old.wall)" "$(median < /tmp/speed_ab.$$.old.cpu)" \
        "$(median < /tmp/speed_ab.$$.new.wall)" "$(median < /tmp/speed_ab.$$.new.cpu)"
done
rm -f /tmp/speed_ab.$$.*
