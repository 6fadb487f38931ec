#!/usr/bin/env bash
# Runs Korvane on a piece of software.
#
#   scripts/run.sh [software] [program options...]
#       builds and starts the real program, KorvaneDev.exe, under Wine on the user's display ($DISPLAY;
#       a private Xvfb when there is none), with its plug-ins in "Plugins" beside it. Options are the
#       program's own command-line options (-fullspeed, -logging, ...).
#   scripts/run.sh --headless [software] [runner options...]
#       the headless runner, for checks and benchmarks: the last frame goes to build/run/frame.png and
#       the sound to build/run/audio.wav.
#
# The software defaults to the blitter cookbook demo beside the checkout; an empty software argument ("")
# or an option in its place starts the program without software.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/scripts/setup.sh"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/korvane/ccache}"
export CCACHE_BASEDIR="$root"
jobs="${KORV_JOBS:-3}"

headless=0
if [ "${1:-}" = "--headless" ]; then
    headless=1
    shift
fi
# No argument at all: the demo. An empty first argument means no software; so does an option first
# ("scripts/run.sh -logging"), which goes to the program with the rest.
demo="$root/../shared/testdata/console-sdk/blitcook.cof"
software=""
if [ $# -eq 0 ]; then
    software="$demo"
elif [ -z "$1" ]; then
    shift
elif [ "${1#-}" = "$1" ]; then
    software="$1"
    shift
fi

if [ "$headless" = 1 ]; then
    cmake --preset native >/dev/null
    cmake --build build/native -j"$jobs" --target korvane-headless >/dev/null
    mkdir -p build/run
    [ -n "$software" ] || software="$demo"  # the headless runner always runs software
    build/native/bin/korvane-headless "$software" --frame-out build/run/frame.png --audio-out build/run/audio.wav "$@"
    echo "frame: build/run/frame.png, audio: build/run/audio.wav"
    exit 0
fi

[ -f build/windows/CMakeCache.txt ] || cmake --preset windows >/dev/null
cmake --build build/windows -j"$jobs" --target KorvaneDev >/dev/null
bin="$root/build/windows/bin"

xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
    fifo="$(mktemp -u)"
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    xvfb_pid=$!
    read -r number <"$fifo"
    rm -f "$fifo"
    export DISPLAY=":$number"
    echo "No display: started a private Xvfb on $DISPLAY."
fi

if [ -n "$software" ]; then
    [ -e "$software" ] && software="$(cd "$(dirname "$software")" && pwd)/$(basename "$software")"
    # Wine wants Windows paths for files outside its drives; Z: maps the root.
    case "$software" in
        /*) software="Z:${software//\//\\}" ;;
    esac
fi
# The program reads its options from the second token on: without software the first is empty.
sw=("")
[ -n "$software" ] && sw=("$software")
# The program's own folder is its working directory, as when a user starts it from there.
cd "$bin"
# The program's configuration for runs from here, made once and then left to the program: the OpenGL
# plug-in draws the picture; the DirectInput plug-in serves the input slot; sound goes through
# DirectSound when a sound server answers, otherwise to the null audio stand-in; the picture is a
# 960 x 720 window rather than the program's default borderless window over the whole display.
# Options given on the command line come later and win.
config="$root/build/run/korvane.korvcfg"
if [ ! -f "$config" ]; then
    mkdir -p "$(dirname "$config")"
    audio=Korvane_Audio_Null
    if command -v pactl >/dev/null 2>&1 && pactl info >/dev/null 2>&1; then audio=Korvane_Audio_DirectSound; fi
    printf '{"KorvaneConfig": {"VideoPlugin": "Korvane_Video_OpenGL", "AudioPlugin": "%s", "InputPlugin": "Korvane_Input_DirectInput", "Video": {"DisplayMode": 1, "DisplayWidth": 960, "DisplayHeight": 720}}}\n' \
        "$audio" >"$config"
fi
# glibc's allocator (Wine's Unix side and the OpenGL driver under it) raises its threshold for large blocks
# the first time one is freed, and keeps what is freed below it in its heap from then on: after the first
# OpenGL device went (a video plug-in switch, a restart), every later device's memory stayed resident.
# Held at its default, large blocks are given back to the system when freed.
export GLIBC_TUNABLES="${GLIBC_TUNABLES:-glibc.malloc.mmap_threshold=131072}"
"$root/cmake/wine-run.sh" "$bin/KorvaneDev.exe" "${sw[@]}" -cfgpathabs "Z:${config//\//\\}" "$@"
