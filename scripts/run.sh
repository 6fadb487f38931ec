#!/usr/bin/env bash
# Runs Korvane on a piece of software: scripts/run.sh [software] [runner options...]
# The software defaults to the blitter cookbook demo beside the checkout. The run is headless:
# the last frame goes to build/run/frame.png and the sound to build/run/audio.wav.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/scripts/setup.sh"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/korvane/ccache}"
export CCACHE_BASEDIR="$root"

software="${1:-$root/../shared/testdata/console-sdk/blitcook.cof}"
[ $# -gt 0 ] && shift

cmake --preset native >/dev/null
cmake --build build/native -j"$(nproc)" --target korvane-headless >/dev/null
mkdir -p build/run
build/native/bin/korvane-headless "$software" --frame-out build/run/frame.png --audio-out build/run/audio.wav "$@"
echo "frame: build/run/frame.png, audio: build/run/audio.wav"
