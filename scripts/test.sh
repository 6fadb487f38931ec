#!/usr/bin/env bash
# Builds the presets and runs their test suites; the last line is "N passed, M failed".
# Usage: scripts/test.sh [native|windows|fuzz]...   (default: all three)
# The fuzz preset builds only the libFuzzer targets and runs each for a few seconds on its seeds.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

# Each phase's wall time is printed as it ends, so a slow run shows where its time went.
phase_start=$SECONDS
phase_done() { echo "== $1: $((SECONDS - phase_start)) s"; phase_start=$SECONDS; }

"$root/scripts/setup.sh" || { echo "setup failed"; echo "0 passed, 1 failed"; exit 1; }
phase_done "set-up"

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/korvane/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
export CCACHE_BASEDIR="$root"
# The test programs share a precompiled header: ccache caches it, and the files that use it, only so.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros"
jobs="$(nproc)"
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(native windows fuzz)

status=0
build_failed=0
xvfb_pid=""
background_pid=""
cleanup() {
    [ -n "$background_pid" ] && kill -- "$background_pid" >/dev/null 2>&1 || true
    if [ -d "$root/build/windows/wineprefix" ]; then
        WINEPREFIX="$root/build/windows/wineprefix" wineserver -k >/dev/null 2>&1 || true
    fi
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" >/dev/null 2>&1 || true
}
trap cleanup EXIT

# Configures and builds one preset; its log is kept only when it fails.
build_preset() {
    local preset="$1" log="$root/build-$1.log" targets=()
    [ "$preset" = fuzz ] && targets=(--target korv_fuzz_targets)
    if ! cmake --preset "$preset" >"$log" 2>&1; then
        cat "$log"; return 1
    fi
    if ! cmake --build "build/$preset" -j"$jobs" "${targets[@]}" >>"$log" 2>&1; then
        grep -E 'error|Error|FAILED' "$log" | head -60; return 1
    fi
    rm -f "$log"
}

# The fuzz targets are needed last and the Wine checks leave processors idle while they wait for the program:
# when other presets are tested first, the fuzz build runs beside their tests at idle priority, so it takes only
# the time they leave unused and never slows them.
background=""
[[ " ${presets[*]} " == *" fuzz "* ]] && [ ${#presets[@]} -gt 1 ] && background=fuzz
for preset in "${presets[@]}"; do
    [ "$preset" = "$background" ] && continue
    echo "== configure and build: $preset"
    if build_preset "$preset"; then
        phase_done "build $preset"
    else
        build_failed=$((build_failed + 1)); status=1
        phase_done "build $preset (failed)"
    fi
done
if [ -n "$background" ]; then
    echo "== configure and build beside the tests: $background"
    (
        started=$SECONDS
        # the subshell's own priority, inherited by the build it starts; where idle scheduling is refused, the
        # lowest nice level
        chrt --idle -p 0 "$BASHPID" >/dev/null 2>&1 || true
        renice -n 19 -p "$BASHPID" >/dev/null 2>&1 || true
        if build_preset "$background"; then
            echo "== build $background (beside the tests): $((SECONDS - started)) s"
        else
            echo "== build $background (beside the tests, failed): $((SECONDS - started)) s"; exit 1
        fi
    ) &
    background_pid=$!
fi

# Windows programs that open windows need a display: a private Xvfb for the run.
if [[ " ${presets[*]} " == *" windows "* ]] && [ -z "${DISPLAY:-}" ]; then
    for n in $(seq 90 120); do
        if [ ! -e "/tmp/.X$n-lock" ]; then
            Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
            xvfb_pid=$!
            export DISPLAY=":$n"
            sleep 1
            break
        fi
    done
fi

for preset in "${presets[@]}"; do
    if [ "$preset" = "$background" ] && [ -n "$background_pid" ]; then
        wait "$background_pid" || { build_failed=$((build_failed + 1)); status=1; }
        background_pid=""
        phase_done "waiting for the $background build"
    fi
    [ -f "build/$preset/CTestTestfile.cmake" ] || continue
    results="$root/build/$preset/test-results"
    rm -rf "$results"; mkdir -p "$results"
    if [ "$preset" = windows ]; then
        export GTEST_OUTPUT="xml:Z:$results/"
    else
        export GTEST_OUTPUT="xml:$results/"
    fi
    echo "== tests: $preset"
    only=()
    [ "$preset" = fuzz ] && only=(-L fuzz)
    ctest --test-dir "build/$preset" -j"$jobs" --output-on-failure "${only[@]}" \
        --output-junit "$results/ctest.xml" || status=1
    phase_done "tests $preset"
done
unset GTEST_OUTPUT

summary="$(/usr/bin/python3 "$root/scripts/summarize_tests.py" "${presets[@]/#/$root/build/}" --build-failures "$build_failed")"
echo "$summary"
case "$summary" in
    *" 0 failed") ;;
    *) status=1 ;;
esac
exit "$status"
