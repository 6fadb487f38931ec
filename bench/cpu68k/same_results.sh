#!/usr/bin/env bash
# same_results.sh OLD NEW [FIELDS]: runs two builds of korvane-headless on the sample programs and compares
# every frame hash, the state hash after every field and the audio byte for byte; then runs the new build's
# rollback check on each. The programs are those of console-sdk/ and console-sdk-built/ (KORV_SDK_DIR and
# KORV_SDK_BUILT_DIR name other folders). Exit code 0 when everything agrees.
set -u
old="$1"; new="$2"; fields="${3:-600}"
testdata="$(cd "$(dirname "$0")/../../.." && pwd)/shared/testdata"
sdk="${KORV_SDK_DIR:-$testdata/console-sdk}"
built="${KORV_SDK_BUILT_DIR:-$testdata/console-sdk-built}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
run_case() {
    local name="$1"; shift
    for which in old new; do
        local bin="$old"; [ "$which" = new ] && bin="$new"
        "$bin" "$@" --fields "$fields" --frame-hashes "$work/$name.$which.frames" \
            --state-hashes "$work/$name.$which.states" --audio-out "$work/$name.$which.wav" \
            > "$work/$name.$which.out" 2>&1 || { echo "$name: $which build failed"; status=1; }
    done
    for kind in frames states wav out; do
        if ! cmp -s "$work/$name.old.$kind" "$work/$name.new.$kind"; then
            echo "$name: $kind differ"; status=1
        fi
    done
    [ -s "$work/$name.new.states" ] || { echo "$name: no state hashes"; status=1; }
    echo "$name: compared $(wc -l < "$work/$name.new.frames") frame hashes, $(wc -l < "$work/$name.new.states") state hashes"
}
run_case blitcook "$sdk/blitcook.cof"
run_case nvmsim "$sdk/nvmsim.rom"
run_case nvmsim_option "$sdk/nvmsim.rom" --hold option
run_case cdboot "$sdk/cdboot.rom"
for p in "$built"/*.cof; do
    run_case "$(basename "$p" .cof)" "$p"
done
for p in "$sdk/blitcook.cof" "$sdk/nvmsim.rom" "$sdk/cdboot.rom" "$built"/*.cof; do
    "$new" "$p" --fields 120 --rollback-check 30 > "$work/rollback.out" 2>&1 || { echo "$(basename "$p"): rollback check failed"; status=1; }
    echo "$(basename "$p"): $(tail -1 "$work/rollback.out")"
done
[ $status = 0 ] && echo "same results"
exit $status
