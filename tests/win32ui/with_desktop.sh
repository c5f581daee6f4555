#!/usr/bin/env bash
# Runs a Windows program under Wine on a desktop of its own: Xvfb on a free display, openbox,
# and the Wine prefix PREFIX (made on first use). Everything started here is stopped here.
#
# Usage: [ZR_WINE_DPI=144] with_desktop.sh PREFIX PROGRAM [ARGUMENTS...]
set -euo pipefail
prefix=$1
shift
for tool in Xvfb openbox wine wineserver xprop; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zodaraziz-wine.XXXXXX")
helpers=()
cleanup() {
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    local i
    for ((i = ${#helpers[@]} - 1; i >= 0; i--)); do kill "${helpers[i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

waitFor() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || { echo "FAIL: waited ${seconds} s for $what" >&2; exit 1; }
        sleep 0.1
    done
}

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
helpers+=($!)
waitFor 20 "the X server" test -s "$work/display"
export DISPLAY=":$(head -n 1 "$work/display")"
# A window manager: without one Wine waits for each window's map and unmap to time out.
openbox --sm-disable >"$work/openbox.log" 2>&1 &
helpers+=($!)
windowManagerRuns() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
waitFor 20 "the window manager" windowManagerRuns

export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all}
# A new prefix offers to install .NET and HTML engines, in dialogs that hold up Wine\'s
# desktop process (and its tray); the program needs neither.
export WINEDLLOVERRIDES="mscoree=;mshtml="
mkdir -p "$prefix"
wineserver -p 60 </dev/null >/dev/null 2>&1 || true  # a server of this prefix may run already
# ZR_WINE_DPI: the desktop's density for this run (Wine's LogPixels), 96 otherwise.
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "${ZR_WINE_DPI:-96}" /f \
    >/dev/null 2>&1
wine "$@"
