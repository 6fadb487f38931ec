#!/usr/bin/env bash
# Runs one Windows program under Wine with a private prefix kept in the build tree.
#
# The test harness reads the program's output until every holder of its pipe has closed it, so
# nothing long-lived may inherit that pipe: the wineserver (kept persistent) and Wine's service
# processes are started here, detached, with every inherited descriptor closed, before the program
# runs. The prefix is made once (serialised by a lock) with Wine's crash debugger switched off, so a
# crashing program exits non-zero instead of 0.
set -u
exe="$1"; shift
case "$exe" in
    *.exe) ;;
    *) exe="$exe.exe" ;;
esac
build_dir="${KORV_WINE_BUILD_DIR:-}"
if [ -z "$build_dir" ]; then
    build_dir="$(cd "$(dirname "$exe")/.." && pwd)"   # programs live in <build>/bin
fi
export WINEPREFIX="${WINEPREFIX:-$build_dir/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml,winemenubuilder.exe=}"
export WINEARCH=win64
wine_bin=/usr/lib/wine/wine64
[ -x "$wine_bin" ] || wine_bin="$(command -v wine64 || command -v wine)"
server_bin=/usr/lib/wine/wineserver64
[ -x "$server_bin" ] || server_bin="$(command -v wineserver)"

# Runs a command with no descriptor of ours: stdin/stdout/stderr on /dev/null, the rest closed.
# detached MODE CMD...: MODE -w waits for the command, -f leaves it running in its own session.
# What is started here outlives the caller, so it gets ordinary scheduling even when the caller runs
# with real-time priority (the sound tests do).
detached() {
    local mode="$1"; shift
    local plain=()
    command -v chrt >/dev/null && plain=(chrt -o 0)
    (
        for fd in /proc/$BASHPID/fd/*; do
            n="${fd##*/}"
            [ "$n" -gt 2 ] 2>/dev/null && eval "exec $n>&-"
        done
        exec setsid "$mode" "${plain[@]}" "$@"
    ) </dev/null >/dev/null 2>&1
}

# The process id of this prefix's wineserver, if one runs (its environment names the prefix).
server_pid() {
    local pid
    for pid in $(pgrep -u "$(id -u)" wineserver); do
        if tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
            echo "$pid"; return 0
        fi
    done
    return 1
}
server_running() { server_pid >/dev/null; }

# Does the server take connections? It works in its own folder, where it makes its socket once it has the
# prefix's lock. A program started before that would start a server of its own, holding our caller's pipes.
server_listening() {
    local pid
    pid="$(server_pid)" && [ -S "/proc/$pid/cwd/socket" ]
}

# Is the desktop holder of this prefix running? (Its command line names it, its environment the prefix.)
holder_running() {
    local pid
    for pid in $(pgrep -u "$(id -u)" -f 'korv_desktop_hold.* .*korv-desktop-ready'); do
        tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
    done
    return 1
}

# The Wine session (server and desktop) keeps the display it started on: one started without a display
# (a build step run under Wine) keeps a 1024x768 desktop of its own, and windows of later programs live
# on that. A session started for another display than ours is ended first.
session_display="$WINEPREFIX/.korv-display"

(
    flock 9
    mkdir -p "$WINEPREFIX"
    if server_running && [ "$(cat "$session_display" 2>/dev/null)" != "${DISPLAY:-}" ]; then
        echo "== session of display '$(cat "$session_display" 2>/dev/null)' ended for '${DISPLAY:-}'" \
            "$(date -u "+%F %T")" >>"$build_dir/wineserver.log"
        "$server_bin" -k >/dev/null 2>&1
        for _ in $(seq 50); do server_running || break; sleep 0.1; done
    fi
    if ! server_running; then
        printf '%s' "${DISPLAY:-}" >"$session_display"
        rm -f "$WINEPREFIX/.korv-desktop-failed"
        # The server's own error output goes to a file of the build tree: a program that the server ends
        # for a fault of the protocol exits with code 1 and says nothing itself; the server says why there.
        detached -f sh -c 'echo "== wineserver started $(date -u "+%F %T") for ${DISPLAY:-no display}" >>"$1"
            exec "$0" -f -p 2>>"$1"' "$server_bin" "$build_dir/wineserver.log"
        # Under load the server may take seconds to make its socket: wait for it, up to a minute.
        for _ in $(seq 600); do server_listening && break; sleep 0.1; done
        if [ ! -f "$WINEPREFIX/.korv-ready" ]; then
            detached -w "$wine_bin" wineboot -i
            detached -w "$wine_bin" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
                /v Debugger /t REG_SZ /d '' /f
            detached -w "$wine_bin" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
                /v Auto /t REG_SZ /d 0 /f
            touch "$WINEPREFIX/.korv-ready"
        else
            detached -w "$wine_bin" cmd /c exit
        fi
    fi
    # The program's text font is Arial, which Debian does not ship: Liberation Sans has its metrics.
    if [ ! -f "$WINEPREFIX/.korv-fonts" ]; then
        detached -w "$wine_bin" reg add 'HKCU\Software\Wine\Fonts\Replacements' \
            /v Arial /t REG_SZ /d 'Liberation Sans' /f
        touch "$WINEPREFIX/.korv-fonts"
    fi
    # The desktop's process is started by the first program that needs it, with that program's error output,
    # and lives while programs use the desktop: a test whose program started it would last until the
    # programs of the tests beside it leave the desktop idle. The holder (tests/common/wine_desktop_hold.cpp)
    # starts it with none of our descriptors, first in the session, and keeps it up until the session ends.
    # A holder that does not come up within a minute is not waited for again in this session.
    holder="$build_dir/bin/korv_desktop_hold.exe"
    failed="$WINEPREFIX/.korv-desktop-failed"
    if [ -n "${DISPLAY:-}" ] && [ -f "$holder" ] && [ ! -e "$failed" ] && ! holder_running; then
        ready="$WINEPREFIX/.korv-desktop-ready"
        rm -f "$ready"
        detached -f "$wine_bin" "$holder" "Z:${ready//\//\\}"
        for _ in $(seq 600); do [ -e "$ready" ] && break; sleep 0.1; done
        [ -e "$ready" ] || touch "$failed"
    fi
) 9>"$build_dir/.wine-lock"

exec "$wine_bin" "$exe" "$@"
