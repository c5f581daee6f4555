#!/usr/bin/env bash
# The tray program end to end as a native Wayland client, under Weston's headless backend
# (no notification area there, no input devices).
#
# Usage: weston_e2e.sh SCENARIO PROGRAM SCREENSHOTS PORT
#   SCENARIO     wayland_windows
#   PROGRAM      the tests' build of the program (its update server is 127.0.0.1:PORT)
#   SCREENSHOTS  folder for the pictures (kept after the test)
#
# The headless compositor has no seat: the user's clicks are handed to the tests' build
# (see takeInputOnSignal), which presses the same buttons and menu items. Pictures of the
# whole output come from weston-screenshooter, pictures of single windows from the program
# itself. Every wait has a deadline.
set -euo pipefail

scenario=$1 program=$2 shots=$3 port=$4
. "$(dirname "$0")/e2e_common.sh"

requireTools weston weston-screenshooter identify
waylandPlugin=$(find /usr/lib/*/qt6/plugins/platforms -name 'libqwayland-generic.so' 2>/dev/null | sed -n 1p)
[ -n "$waylandPlugin" ] || skip "Qt's Wayland platform (qt6-wayland) is not installed"

e2eStart
onFailure+=('outputShot failure || true'
    'echo "--- weston"; tail -n 40 "$work/weston.log"')

startCompositor() {
    weston --backend=headless-backend.so --use-pixman --socket=wl-test --width=1024 \
        --height=768 --debug --idle-time=0 >"$work/weston.log" 2>&1 &
    helpers+=($!)
    waitFor 20 "the compositor's socket" test -S "$XDG_RUNTIME_DIR/wl-test"
    export WAYLAND_DISPLAY=wl-test QT_QPA_PLATFORM=wayland
    log "Weston on $XDG_RUNTIME_DIR/wl-test"
}

# outputShot NAME: a picture of Weston's whole output, kept as wayland-screen-NAME.png.
outputShot() {
    local before
    rm -f "$work"/shot/wayland-screenshot-*.png
    mkdir -p "$work/shot"
    (cd "$work/shot" && weston-screenshooter) >>"$work/screenshooter.log" 2>&1 ||
        fail "weston-screenshooter: $(cat "$work/screenshooter.log")"
    before=$(ls "$work"/shot/wayland-screenshot-*.png 2>/dev/null | sed -n 1p)
    [ -n "$before" ] || fail "weston-screenshooter wrote no picture"
    mv "$before" "$shots/wayland-screen-$1.png"
    log "screenshot $shots/wayland-screen-$1.png"
}

windowGone() { ! snapshotHas "^window $1 "; }

waylandWindows() {
    log "first start: no notification area, the main window and the first-run question"
    startProgram
    waitFor 30 "the first-run question" snapshotHas '^message box "Warning" .*Do you want to do it now\?'
    local after=$((SECONDS - programStarted))
    [ "$after" -ge 3 ] || fail "the main window showed after ${after} s, before the grace period"
    # Asked by the refresh that runs before the main window is shown.
    grep -q 'qt.qpa.plugin\|xcb' "$work/program.log" && fail "not a Wayland client: $(cat "$work/program.log")"
    input pictures
    waitFor 10 "the picture of the question" test -s "$app/e2e-message-box.png"
    cp "$app/e2e-message-box.png" "$shots/wayland-first-run-question-own.png"
    outputShot first-run-question
    log "the answer No ends the program"
    input "answer No"
    waitFor 20 "the program to end" programEnded
    wait "$appPid" || fail "the program ended with status $?"
    appPid=

    log "configured: the main window, the settings window and the about window"
    printf '[ads]\r\nversion=201203231\r\nurl=http://127.0.0.1:%s/blocklists/files/ads\r\n' \
        "$port" >"$app/versions.zusf"
    printf '[general]\r\nclosetotray=1\r\n[security]\r\ninterval=5\r\n' >"$app/settings.dat"
    startProgram
    waitFor 30 "the main window" snapshotHas '^window MainForm "Zu Rodidaziz Uzovavu" 573x286'
    waitFor 10 "the refreshed table" snapshotHas 'row ads \| [^|]* \| Unused \|'
    windowPicture MainForm wayland-main-window 573 300-330

    input "click MainForm Konfiguracja1"
    waitFor 20 "the settings window" snapshotHas '^window SettingsForm "Application settings" 478x233'
    windowPicture SettingsForm wayland-settings-window 478 233
    outputShot settings-window
    input "click SettingsForm Button2"  # Save closes it
    waitFor 20 "the settings window to close" windowGone SettingsForm

    input "click MainForm Oprogramie2"
    waitFor 20 "the about window" snapshotHas '^window AboutForm "About application" 338x330'
    waitFor 10 "the about window's figures" snapshotHas 'Label22 label 1'
    windowPicture AboutForm wayland-about-window 338 330
    outputShot about-window
    input "click AboutForm Button1"
    waitFor 20 "the about window to close" windowGone AboutForm

    log "a confirmation box from the main menu: Exit, answered Yes"
    input "click MainForm Wycz1"
    waitFor 20 "the exit question" snapshotHas '^message box "Confirm" .*Do you really want to exit\?'
    outputShot exit-question
    input "answer Yes"
    waitFor 20 "the program to end" programEnded
    wait "$appPid" || fail "the program ended with status $?"
    appPid=
}

startServer
startCompositor
case "$scenario" in
    wayland_windows) waylandWindows ;;
    *) fail "unknown scenario $scenario" ;;
esac
log "passed; screenshots in $shots"
