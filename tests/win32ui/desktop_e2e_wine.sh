#!/usr/bin/env bash
# The Windows program end to end under Wine, as a user meets it: Xvfb, openbox and trayer
# (Wine docks its notification-area icons into the X11 tray), nginx as the update server,
# xdotool as the user. What the windows show is read from the snapshot the tests' build
# writes on request (read from the native controls). Every wait has a deadline.
#
# Usage: desktop_e2e_wine.sh PROGRAM SCREENSHOTS PORT
set -euo pipefail

program=$1 shots=$2 port=$3
scenario=windows
source "$(dirname "$0")/../e2e/e2e_common.sh"
requireTools Xvfb openbox trayer xdotool import identify xwininfo xprop wine wineserver wineboot cc
e2eStart
rm -f "$shots/failure.png"  # from an earlier run
# A Wine prefix of this run: its desktop process (which owns the tray icons) lives on this
# display and ends with the test.
export WINEPREFIX=$work/wineprefix WINEDEBUG=${WINEDEBUG:--all}
# A new prefix offers to install .NET and HTML engines, in dialogs that hold up Wine\'s
# desktop process (and its tray); the program needs neither.
export WINEDLLOVERRIDES="mscoree=;mshtml="
wineCleanup() {
    local status=$?
    set +e
    if [ "$status" -ne 0 ] && [ "$status" -ne 77 ] && [ -n "${DISPLAY:-}" ]; then
        import -window root "$shots/failure.png" 2>/dev/null
        echo "Screen at the failure: $shots/failure.png"
    fi
    WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null
    (exit "$status")
    e2eCleanup
}
trap wineCleanup EXIT

# --- the desktop ------------------------------------------------------------------------------

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
helpers+=($!)
waitFor 20 "the X server" test -s "$work/display"
export DISPLAY=":$(head -n 1 "$work/display")"
log "X server on $DISPLAY"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
helpers+=($!)
windowManagerRuns() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
waitFor 20 "the window manager" windowManagerRuns
# A tray of a fixed width: Wine learns the size of the tray's panel once, when the first
# icon docks, and misses the panel's growth that a tray sized to its icons makes right
# after. Wine then takes the icon to lie outside the panel, and the icon's clicks go to the
# panel: an icon that takes no clicks.
trayer --edge top --align right --widthtype pixel --width 96 --height 32 --SetDockType true \
    --SetPartialStrut false --transparent false >"$work/trayer.log" 2>&1 &
helpers+=($!)
# The tray host owns the X selection _NET_SYSTEM_TRAY_S0 about 0.2 s after it starts; an
# icon added before that is docked by Wine in a way that neither paints nor takes clicks.
cc -o "$work/tray_owner" "$(dirname "$0")/../e2e/tray_owner.c" -lX11 2>"$work/cc.log" ||
    skip "cannot build the tray probe: $(cat "$work/cc.log")"
trayHostRuns() { "$work/tray_owner" >/dev/null; }
waitFor 20 "the notification area" trayHostRuns

log "making the Wine prefix"
wineboot -i >"$work/wineboot.log" 2>&1 || fail "wineboot: $(cat "$work/wineboot.log")"
# Wine's desktop process as the new prefix's set-up left it docks tray icons that never
# paint nor take clicks: everything of the set-up ends, and the program starts it anew.
wineserver -k 2>/dev/null || true
wineserver -w
wineserver -p 60 </dev/null >/dev/null 2>&1 || true  # a server of this prefix may run already

startServer

# --- the program --------------------------------------------------------------------------------


# The snapshot of what the visible windows show, asked for with a request file.
snapshot() {
    rm -f "$app/e2e-snapshot.txt"
    : >"$app/e2e-snapshot-request"
    waitFor 20 "a snapshot of the windows" test -e "$app/e2e-snapshot.txt"
    cat "$app/e2e-snapshot.txt"
}

# Wine's tray icons are windows of its desktop process (class explorer.exe), icon-sized.
trayIcon() {
    local id
    for id in $(xdotool search --onlyvisible --classname '^explorer\.exe$' 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id")"
        if [ "$WIDTH" -ge 8 ] && [ "$WIDTH" -le 48 ] && [ "$HEIGHT" -le 48 ]; then
            echo "$id"
            return 0
        fi
    done
    return 1
}
trayIconShown() { trayIcon >/dev/null; }
trayIconGone() { ! trayIconShown; }

window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true; }
windowGone() { [ -z "$(window "$1")" ] && ! snapshotHas "^window [A-Za-z0-9]+ \"$1\""; }
waitWindow() {
    local deadline=$((SECONDS + $1)) id
    until id=$(window "$2") && [ -n "$id" ]; do
        [ "$SECONDS" -lt "$deadline" ] || fail "waited $1 s for the window \"$2\""
        sleep 0.1
    done
    echo "$id"
}
# A popup menu: an unmanaged window of the program, larger than an icon.
menuWindow() {
    local id
    for id in $(xdotool search --onlyvisible --classname '^zodaraziz\.exe$' 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id")"
        [ "$WIDTH" -gt 48 ] || continue
        if xwininfo -id "$id" | grep -q "Override Redirect State: yes"; then
            echo "$id"
            return 0
        fi
    done
    return 1
}
menuShown() { menuWindow >/dev/null; }
focusWindow() { xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1"; }
keys() {
    local target=$1
    shift
    focusWindow "$target"
    xdotool key --clearmodifiers "$@"
}
# clickClient WINDOW CLIENT_HEIGHT X Y: the left button at a point of the client area of
# a window whose X window may hold a menu bar above it.
clickClient() {
    local height
    height=$(xwininfo -id "$1" | awk '/^  Height:/ {print $2}')
    focusWindow "$1"
    xdotool mousemove --window "$1" "$3" $(($4 + height - $2)) click 1
}
# shotWindow WINDOW NAME WIDTH HEIGHT: a picture of the window, its width checked against
# the designed client width (HEIGHT may be MIN-MAX: a menu bar sits above the client area).
shotWindow() {
    local id=$1 name=$2 width=$3 height=$4 file="$shots/$2.png"
    import -window "$id" "$file"
    local size
    size=$(identify -format '%wx%h' "$file")
    local shotWidth=${size%x*} shotHeight=${size#*x}
    [ "$shotWidth" -eq "$width" ] || fail "$name is $size wide, designed $width"
    if [[ $height == *-* ]]; then
        [ "$shotHeight" -ge "${height%-*}" ] && [ "$shotHeight" -le "${height#*-}" ] ||
            fail "$name is $size, designed height $height"
    else
        [ "$shotHeight" -eq "$height" ] || fail "$name is $size, designed height $height"
    fi
    log "screenshot $file ($size)"
}
expectSetting() {
    grep -q -- "$1" "$app/settings.dat" || fail "settings.dat lacks $1: $(cat "$app/settings.dat")"
}

startProgram() {
    cp "$program" "$app/zodaraziz.exe"
    (cd "$work" && exec wine "$app/zodaraziz.exe") >"$work/program.log" 2>&1 &
    appPid=$!
    log "program started (PID $appPid)"
    waitFor 60 "the tray icon" trayIconShown
}

# Should Wine dock a tray icon whose window neither paints nor takes clicks all the same,
# a double-click that brings nothing is made once more; then the program is started
# again, the icon added anew.
questionShown() {
    local deadline=$((SECONDS + 15))
    until [ -n "$(window Warning)" ] || [ "$SECONDS" -ge "$deadline" ]; do sleep 0.1; done
    [ -n "$(window Warning)" ]
}
for start in 1 2 3 4 5; do
    startProgram
    icon=$(trayIcon)
    import -window root "$shots/tray.png"
    expectShown 'tray shown hint "Zu Rodidaziz Uzovavu v\.1\.1\.0\.0"'
    [ -z "$(window 'Zu Rodidaziz Uzovavu')" ] || fail "the main window shows at start"
    log "first start: a double-click on the icon brings the first-run question"
    xdotool mousemove --window "$icon" 8 8 click --repeat 2 --delay 120 1
    questionShown && break
    xdotool mousemove --window "$(trayIcon)" 8 8 click --repeat 2 --delay 120 1
    questionShown && break
    if [ "$start" -eq 5 ]; then
        # Five dead icons in a row is Wine's tray, not the program: the tray callback
        # itself is tested through the shell's own messages (win32ui contract tests).
        skip "Wine's tray docked an icon that took no double-click, five starts in a row"
    fi
    log "the icon took no double-click: the program starts again"
    kill "$appPid"
    wait "$appPid" 2>/dev/null || true
    appPid=
    waitFor 20 "the icon to go" trayIconGone
done
question=$(waitWindow 20 "Warning")
import -window "$question" "$shots/first-run-question.png"
expectShown 'message box "Warning" Application have to configure settings and blocklists\. Do you want to do it now\?'
keys "$question" Return  # Yes, the default button

log "Yes: a real check in the update window"
update=$(waitWindow 20 "Update log")
waitFor 30 "the check to bring the manifest" test -f "$app/versions.zusf"
waitFor 20 "the countdown after the check" \
    snapshotHas "Label1 label Window will be closed automatically in"
shotWindow "$update" update-window-first-check 428 287
snapshotHas 'An error has occured' && fail "the first check failed"

log "the countdown closes the update window; the selection window opens"
selection=$(waitWindow 30 "Devodazir settings")
waitFor 20 "the update window to close" windowGone "Update log"
expectShown 'row \[ \] ads \|'
expectShown 'row \[ \] spyware \|'
keys "$selection" space Down space
waitFor 30 "two ticked rows" snapshotHas 'row \[x\] malware \|'
expectShown 'row \[x\] ads \|'
expectShown 'Label3 label Selected blocklists: 2'
shotWindow "$selection" selection-window 314 233
clickClient "$selection" 233 268 212  # OK
waitFor 20 "the selection window to close" windowGone "Devodazir settings"
expectSetting "ads=1"
expectSetting "malware=1"
expectSetting "spyware=0"

log "the main window; a check from its button"
main=$(waitWindow 20 "Zu Rodidaziz Uzovavu")
expectShown 'row ads \| 2012-03-23 \[ 1 \] \| Not found \|'
expectShown 'row spyware \| [^|]* \| Unused \|'
clickClient "$main" 286 68 246
update=$(waitWindow 20 "Update log")
waitFor 60 "the two blocklists" test -f "$app/blocklists/ads" -a -f "$app/blocklists/malware"
waitFor 30 "the countdown after the check" \
    snapshotHas "Label1 label Window will be closed automatically in"
shotWindow "$update" update-window 428 287
cmp -s "$app/blocklists/ads" "$work/www/blocklists/files/ads" || fail "ads differs"
cmp -s "$app/blocklists/malware" "$work/www/blocklists/files/malware" || fail "malware differs"
[ ! -e "$app/blocklists/spyware" ] || fail "spyware was fetched without being chosen"
waitFor 20 "the update window to close itself" windowGone "Update log"
expectShown 'row ads \| [^|]* \| OK \|'
expectShown 'row malware \| [^|]* \| OK \|'
expectShown 'row p2p \| [^|]* \| Unused \|'
shotWindow "$main" main-window 573 286-330

log "the settings and about windows from the main menu"
keys "$main" alt+o
waitFor 30 "the Options menu" menuShown
xdotool key Return  # its first item, "Settings"
settings=$(waitWindow 20 "Application settings")
expectShown 'CheckBox2 \[x\] Close to tray'
shotWindow "$settings" settings-window 478 233
keys "$settings" alt+F4
waitFor 20 "the settings window to close" windowGone "Application settings"
keys "$main" alt+h
waitFor 30 "the Help menu" menuShown
xdotool key Return  # "About"
about=$(waitWindow 20 "About application")
waitFor 30 "the about window's figures" snapshotHas 'Label22 label 4'
shotWindow "$about" about-window 338 330
keys "$about" Return  # OK has the focus
waitFor 20 "the about window to close" windowGone "About application"

log "closing hides the main window to the tray; a double-click brings it back"
keys "$main" alt+F4
waitFor 20 "the main window to hide" windowGone "Zu Rodidaziz Uzovavu"
programRuns || fail "closing the main window ended the program"
trayIconShown || fail "the tray icon went with the main window"
icon=$(trayIcon)
xdotool mousemove --window "$icon" 8 8 click --repeat 2 --delay 120 1
main=$(waitWindow 20 "Zu Rodidaziz Uzovavu")
expectShown 'row malware \| [^|]* \| OK \|'
keys "$main" alt+F4
waitFor 20 "the main window to hide" windowGone "Zu Rodidaziz Uzovavu"

log "Exit from the tray menu, answered Yes"
icon=$(trayIcon)
xdotool mousemove --window "$icon" 8 8 click 3
waitFor 30 "the tray menu" menuShown
import -window root "$shots/tray-menu.png"
# Under Wine the tray menu's owner (a window never mapped) cannot take the X keyboard
# focus, so the menu is used with the pointer: "Exit" is its last item.
menu=$(menuWindow)
eval "$(xdotool getwindowgeometry --shell "$menu")"
xdotool mousemove --window "$menu" 30 $((HEIGHT - 10)) click 1
confirm=$(waitWindow 20 "Confirm")
import -window "$confirm" "$shots/exit-question.png"
keys "$confirm" Return  # Yes
waitFor 30 "the program to end" programEnded
status=0
wait "$appPid" || status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
appPid=
waitFor 30 "the tray icon to go" trayIconGone
log "PASS"
