#!/usr/bin/env bash
# Runs one Windows test program under Wine with a private prefix kept in the build tree.
# The prefix is created once (serialised by a lock), Wine's crash debugger is switched off
# so a crashing program exits non-zero, and the wineserver is started detached so that it
# never holds CTest's output pipe.
set -u
exe="$1"; shift
case "$exe" in
    *.exe) ;;
    *) exe="$exe.exe" ;;
esac
build_dir="${KORV_WINE_BUILD_DIR:-}"
if [ -z "$build_dir" ]; then
    # The program lives in <build>/bin.
    build_dir="$(cd "$(dirname "$exe")/.." && pwd)"
fi
export WINEPREFIX="${WINEPREFIX:-$build_dir/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml,winemenubuilder.exe=}"
export WINEARCH=win64
wine_bin="$(command -v wine64 || command -v wine)"
[ -x /usr/lib/wine/wine64 ] && wine_bin=/usr/lib/wine/wine64

(
    flock 9
    if [ ! -f "$WINEPREFIX/.korv-ready" ]; then
        mkdir -p "$WINEPREFIX"
        "$wine_bin" wineboot -i >/dev/null 2>&1 </dev/null
        "$wine_bin" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
            /v Debugger /t REG_SZ /d '' /f >/dev/null 2>&1 </dev/null
        "$wine_bin" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
            /v Auto /t REG_SZ /d 0 /f >/dev/null 2>&1 </dev/null
        wineserver -w
        touch "$WINEPREFIX/.korv-ready"
    fi
    # A persistent server, started away from our output (and our lock) so the test harness
    # never waits on it. A second start while one runs exits at once.
    setsid wineserver -p >/dev/null 2>&1 </dev/null 9>&- &
) 9>"$build_dir/.wine-lock"

exec "$wine_bin" "$exe" "$@"
