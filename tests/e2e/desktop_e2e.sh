#!/usr/bin/env bash
# The tray program end to end on a real X server, as a user meets it.
#
# Usage: desktop_e2e.sh SCENARIO PROGRAM TRAY_OWNER SCREENSHOTS PORT
#   SCENARIO     first_run_and_daily_use | startup_check_balloon | late_tray |
#                installed_as_user
#   PROGRAM      the tests' build of the program (its update server is 127.0.0.1:PORT)
#   TRAY_OWNER   prints the owner of the notification area's X selection
#   SCREENSHOTS  folder for the pictures of the windows (kept after the test)
#
# Starts Xvfb, openbox and trayer on a display of its own, nginx on 127.0.0.1:PORT with
# a small update server, and the program copied into a fresh application folder, with a
# private HOME and XDG folders. Drives it with xdotool; reads what the windows show from
# the snapshot the tests' build writes on SIGUSR1. Every wait has a deadline.
set -euo pipefail

scenario=$1 program=$2 trayOwner=$3 shots=$4 port=$5
# The update server and the blocklists, shared with the other desktop scripts.
source "$(dirname "$0")/e2e_common.sh"

for tool in Xvfb openbox trayer xdotool import identify xwininfo xprop; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
nginx=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx" ] || { echo "SKIP: nginx is not installed"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zodaraziz-e2e.XXXXXX")
app=$work/app
mkdir -p "$shots" "$app" "$work/bin" "$work/home/.config" "$work/home/.local/share" \
    "$work/runtime" "$work/www/blocklists/files" "$work/nginx"
chmod 700 "$work/runtime"
helpers=()   # X server, window manager, tray host, web server: stopped in reverse order
appPid=

log() { echo "[$(date +%H:%M:%S)] $*"; }

cleanup() {
    local status=$?
    if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
        if [ -n "${DISPLAY:-}" ]; then
            import -window root "$shots/$scenario-failure.png" 2>/dev/null || true
            echo "Screen at the failure: $shots/$scenario-failure.png"
        fi
        echo "--- program output"; cat "$work/program.log" 2>/dev/null || true
        echo "--- last snapshot"; cat "$app/e2e-snapshot.txt" 2>/dev/null || true
        echo "--- nginx errors"; cat "$work/nginx/error.log" 2>/dev/null || true
    fi
    if [ -n "$appPid" ]; then kill -KILL "$appPid" 2>/dev/null || true; fi
    local i
    for ((i = ${#helpers[@]} - 1; i >= 0; i--)); do
        kill "${helpers[i]}" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# within SECONDS COMMAND...: whether COMMAND succeeds within SECONDS, polling.
within() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}
# waitFor SECONDS WHAT COMMAND...: until COMMAND succeeds, polling; fails after SECONDS.
waitFor() {
    local seconds=$1 what=$2
    shift 2
    within "$seconds" "$@" || fail "waited ${seconds} s for $what"
}

# --- the desktop -------------------------------------------------------------------------

startDesktop() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
        3>"$work/display" 2>"$work/xvfb.log" &
    helpers+=($!)
    waitFor 20 "the X server" test -s "$work/display"
    export DISPLAY=":$(head -n 1 "$work/display")"
    log "X server on $DISPLAY"

    # A private user: nothing of the real one is read or written.
    export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
    export XDG_DATA_HOME=$work/home/.local/share XDG_RUNTIME_DIR=$work/runtime
    export XDG_CACHE_HOME=$work/home/.cache
    # No session bus of the desktop's: libdbus may start a private one through the X
    # server (dbus-launch), with no tray watcher and no notification server on it, so Qt
    # draws the balloons itself. No session manager, X11 only.
    unset DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER WAYLAND_DISPLAY QT_QPA_PLATFORM
    # Web addresses and folders "opened" by the program are only written down.
    printf '#!/bin/sh\necho "$*" >> "%s/opened.log"\n' "$work" >"$work/bin/xdg-open"
    chmod +x "$work/bin/xdg-open"
    export PATH="$work/bin:$PATH"

    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    helpers+=($!)
    waitFor 20 "the window manager" windowManagerRuns
}

trayerPid=
startTray() {
    trayer --edge top --align right --widthtype request --height 32 --SetDockType true \
        --SetPartialStrut false --transparent false >>"$work/trayer.log" 2>&1 &
    trayerPid=$!
    helpers+=($trayerPid)
    waitFor 20 "the notification area" trayHostRuns
}
stopTray() {
    kill "$trayerPid"
    waitFor 20 "the notification area to go" trayHostGone
}
trayHostRuns() { "$trayOwner" >/dev/null; }
trayHostGone() { ! trayHostRuns; }

windowManagerRuns() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }

# --- the update server ---------------------------------------------------------------------

# blocklist and startServer: e2e_common.sh.

# --- the program ---------------------------------------------------------------------------

startProgram() {
    cp "$program" "$app/zodaraziz"
    # Started from another folder: its data still goes beside the executable.
    (cd "$work" && exec "$app/zodaraziz") >"$work/program.log" 2>&1 &
    appPid=$!
    log "program started (PID $appPid)"
}

programRuns() { kill -0 "$appPid" 2>/dev/null; }
programEnded() { ! programRuns; }

# The snapshot of what the visible windows show (see writeSnapshotsOnSignal).
# askSnapshot SECONDS: whether the program wrote a fresh snapshot within SECONDS.
askSnapshot() {
    rm -f "$app/e2e-snapshot.txt"
    kill -USR1 "$appPid" 2>/dev/null && within "$1" test -e "$app/e2e-snapshot.txt"
}
snapshot() {
    askSnapshot 30 || fail "waited 30 s for a snapshot of the windows"
    cat "$app/e2e-snapshot.txt"
}
# snapshotHas PATTERN: the windows show a line matching the extended regular expression.
snapshotHas() {
    local shown
    shown=$(snapshot)
    grep -Eq -- "$1" <<<"$shown"
}
expectShown() { snapshotHas "$1" || fail "the windows do not show /$1/: $(cat "$app/e2e-snapshot.txt")"; }

# The tray icon's window: ours, mapped, no larger than an icon.
trayIcon() {
    local id
    for id in $(xdotool search --onlyvisible --classname '^zodaraziz$' 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id")"
        if [ "$WIDTH" -le 48 ] && [ "$HEIGHT" -le 48 ]; then
            echo "$id"
            return 0
        fi
    done
    return 1
}
trayIconShown() { trayIcon >/dev/null; }

# A visible top-level window by its exact caption (nothing when there is none).
window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true; }
windowShown() { [ -n "$(window "$1")" ]; }
# Gone for the X server and for the program: a search of the X server can come back empty
# while another window is destroyed under it, so the program's own picture must agree.
windowGone() {
    [ -z "$(window "$1")" ] && ! snapshotHas "^window [A-Za-z0-9]+ \"$1\""
}
# waitWindow SECONDS CAPTION: prints the window's id once it shows.
waitWindow() {
    local deadline=$((SECONDS + $1)) id
    until id=$(window "$2") && [ -n "$id" ]; do
        [ "$SECONDS" -lt "$deadline" ] || fail "waited $1 s for the window \"$2\""
        sleep 0.1
    done
    echo "$id"
}

# ourWindowOfType TYPE: a visible window of ours of the _NET_WM_WINDOW_TYPE_<TYPE>.
ourWindowOfType() {
    local id
    for id in $(xdotool search --onlyvisible --classname '^zodaraziz$' 2>/dev/null); do
        if xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q "_NET_WM_WINDOW_TYPE_$1"; then
            echo "$id"
            return 0
        fi
    done
    return 1
}
# Without a session bus Qt draws a balloon as a tooltip window beside the icon.
balloonShown() { ourWindowOfType TOOLTIP >/dev/null; }
noBalloon() { ! balloonShown; }
# A popup menu of ours: unmanaged (override-redirect), larger than an icon, no tooltip.
menuShown() {
    local id
    for id in $(xdotool search --onlyvisible --classname '^zodaraziz$' 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id")"
        [ "$WIDTH" -gt 48 ] || continue
        xwininfo -id "$id" | grep -q "Override Redirect State: yes" || continue
        xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q TOOLTIP && continue
        return 0
    done
    return 1
}
menuGone() { ! menuShown; }
trayIconGone() { ! trayIconShown; }

# What the screen and the program had when an action brought nothing: the pointer, the
# window under it, our visible windows, and whether the program still answers.
describeScreen() {
    local X= Y= SCREEN= WINDOW=
    eval "$(xdotool getmouselocation --shell 2>/dev/null)"
    echo "pointer at $X,$Y over the window $WINDOW: $(xprop -id "$WINDOW" WM_CLASS WM_NAME \
        _NET_WM_WINDOW_TYPE 2>&1 | tr '\n' ' ')"
    echo "override-redirect windows shown (menus, tooltips):"
    xwininfo -root -children 2>/dev/null | awk '/^     0x/ {print $1}' | while read -r id; do
        xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable" || continue
        xwininfo -id "$id" 2>/dev/null | grep -q "Override Redirect State: yes" || continue
        echo "  $id $(xprop -id "$id" WM_CLASS 2>&1)"
    done
    local id
    for id in $(xdotool search --onlyvisible --classname '^zodaraziz$' 2>/dev/null); do
        echo "our window $id: $(xdotool getwindowgeometry "$id" 2>&1 | tr '\n' ' ')" \
            "$(xprop -id "$id" _NET_WM_WINDOW_TYPE 2>&1)"
    done
    if askSnapshot 10; then
        echo "the program answers:"
        cat "$app/e2e-snapshot.txt"
    else
        echo "the program has ended or not answered in 10 s"
    fi
}

# The tray menu, opened by a right-click on the icon. A user whose click brings no menu
# clicks again: so does the test, once, after writing down what the screen had, so that
# a lost click shows in the test's output; a program that does not answer still fails.
openTrayMenu() {
    local attempt icon
    for attempt in 1 2; do
        icon=$(trayIcon) || fail "no tray icon to right-click"
        xdotool mousemove --window "$icon" 8 8 click 3
        within 15 menuShown && return 0
        log "no tray menu 15 s after a right-click on the icon $icon"
        describeScreen
        # A menu that came late is closed first: a click while it is open only closes it.
        xdotool key Escape
        within 10 menuGone || xdotool mousemove 10 700 click 1
        waitFor 10 "an open menu to close" menuGone
    done
    fail "a second right-click on the tray icon brought no menu either"
}

focusWindow() { xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1"; }
# activeForm CAPTION: a form's window is active for the program itself, so that its
# keyboard shortcuts (Alt+letter) reach it.
activeForm() {
    focusWindow "$(window "$1")"
    waitFor 30 "\"$1\" to become the active window" snapshotHas "^window [A-Za-z0-9]+ \"$1\" .*\(active\)"
}
keys() {
    local target=$1
    shift
    focusWindow "$target"
    xdotool key --clearmodifiers "$@"
}
# clickAt WINDOW X Y: the left button at a point of the window's client area.
clickAt() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
# clickClient WINDOW CLIENT_HEIGHT X Y: the same for a window with a menu bar above its
# client area of CLIENT_HEIGHT pixels.
clickClient() {
    local height
    height=$(xwininfo -id "$1" | awk '/^  Height:/ {print $2}')
    xdotool mousemove --window "$1" "$3" $(($4 + height - $2)) click 1
}

# shotWindow WINDOW NAME WIDTH HEIGHT: a picture of the window, checked against the
# designed client size (HEIGHT may be MIN-MAX for a window with a menu bar above it).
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

# --- scenarios ---------------------------------------------------------------------------

firstRunAndDailyUse() {
    startProgram
    waitFor 30 "the tray icon" trayIconShown
    local icon
    icon=$(trayIcon)
    import -window root "$shots/tray.png"
    [ -z "$(window 'Zu Rodidaziz Uzovavu')" ] || fail "the main window shows at start"

    log "first start: a double-click on the icon brings the first-run question"
    xdotool mousemove --window "$icon" 8 8 click --repeat 2 --delay 120 1
    local question
    question=$(waitWindow 20 "Warning")
    import -window "$question" "$shots/first-run-question.png"
    keys "$question" Return  # Yes, the default button

    log "Yes: a real check in the update window"
    local update
    update=$(waitWindow 20 "Update log")
    waitFor 30 "the check to bring the manifest" test -f "$app/versions.zusf"
    waitFor 20 "the countdown after the check" \
        snapshotHas "Label1 label Window will be closed automatically in"
    shotWindow "$update" update-window-first-check 428 287
    expectShown '\| Update log:'
    snapshotHas 'An error has occured' && fail "the first check failed"

    log "the countdown closes the update window; the selection window opens"
    local selection
    selection=$(waitWindow 30 "Devodazir settings")
    waitFor 20 "the update window to close" windowGone "Update log"
    expectShown 'row \[ \] ads \|'
    expectShown 'row \[ \] spyware \|'
    # The list has the focus: tick the first two rows with the keyboard.
    keys "$selection" space Down space
    waitFor 30 "two ticked rows" snapshotHas 'row \[x\] malware \|'
    expectShown 'row \[x\] ads \|'
    expectShown 'Label3 label Selected blocklists: 2'
    shotWindow "$selection" selection-window 314 233
    clickAt "$selection" 268 212  # OK
    waitFor 20 "the selection window to close" windowGone "Devodazir settings"
    expectSetting "ads=1"
    expectSetting "malware=1"
    expectSetting "spyware=0"

    log "the main window; a check from its button"
    local main
    main=$(waitWindow 20 "Zu Rodidaziz Uzovavu")
    expectShown 'row ads \| 2012-03-23 \[ 1 \] \| Not found \|'
    expectShown 'row spyware \| [^|]* \| Unused \|'
    # "Check for updates": its accelerator went with the first check, as designed.
    expectShown 'BitBtn1 button Check for updates$'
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
    shotWindow "$main" main-window 573 300-330  # the menu bar above the client area

    log "the settings window from the main menu"
    activeForm "Zu Rodidaziz Uzovavu"
    xdotool key --clearmodifiers alt+o
    waitFor 30 "the Options menu" menuShown
    xdotool key Return  # its first item, "Settings"
    local settings
    settings=$(waitWindow 20 "Application settings")
    expectShown 'CheckBox2 \[x\] Close to tray'
    shotWindow "$settings" settings-window 478 233
    keys "$settings" alt+F4
    waitFor 20 "the settings window to close" windowGone "Application settings"

    log "the about window"
    activeForm "Zu Rodidaziz Uzovavu"
    xdotool key --clearmodifiers alt+h
    waitFor 30 "the Help menu" menuShown
    xdotool key Return  # "About"
    local about
    about=$(waitWindow 20 "About application")
    waitFor 30 "the about window's figures" snapshotHas 'Label22 label 4'
    shotWindow "$about" about-window 338 330
    keys "$about" Return  # OK has the focus
    waitFor 20 "the about window to close" windowGone "About application"

    log "closing hides the main window to the tray"
    keys "$main" alt+F4
    waitFor 20 "the main window to hide" windowGone "Zu Rodidaziz Uzovavu"
    programRuns || fail "closing the main window ended the program"
    trayIconShown || fail "the tray icon went with the main window"

    log "Exit from the tray menu, answered Yes"
    waitFor 30 "the balloons to go" noBalloon
    openTrayMenu
    import -window root "$shots/tray-menu.png"
    xdotool key e  # "&Exit"
    local confirm
    confirm=$(waitWindow 20 "Confirm")
    import -window "$confirm" "$shots/exit-question.png"
    keys "$confirm" Return  # Yes
    waitFor 20 "the program to end" programEnded
    local status=0
    wait "$appPid" || status=$?
    [ "$status" -eq 0 ] || fail "the program ended with status $status"
    appPid=
    waitFor 30 "the tray icon to go" trayIconGone
}

startupCheckBalloon() {
    # Configured already: a local manifest with older builds, two blocklists chosen,
    # notifications on.
    printf '[ads]\r\nversion=201101011\r\nurl=http://127.0.0.1:%s/blocklists/files/ads\r\n\r\n[malware]\r\nversion=201101011\r\nurl=x\r\n\r\n[spyware]\r\nversion=201101011\r\nurl=x\r\n\r\n[p2p]\r\nversion=201101011\r\nurl=x\r\n' \
        "$port" >"$app/versions.zusf"
    printf '[general]\r\nclosetotray=1\r\nnotifications=1\r\n[security]\r\ninterval=5\r\nads=1\r\nmalware=1\r\n' \
        >"$app/settings.dat"
    startProgram
    local started=$SECONDS
    waitFor 30 "the tray icon" trayIconShown
    expectShown 'tray shown hint "Zu Rodidaziz Uzovavu v\.1\.1\.0\.0"'
    snapshotHas '^window ' && fail "a window shows at start"

    log "waiting the real minute for the start-up check"
    waitFor 100 "the start-up check's balloon" balloonShown
    local after=$((SECONDS - started))
    [ "$after" -ge 55 ] || fail "the balloon came after ${after} s, before the minute"
    log "balloon after ${after} s"
    import -window root "$shots/startup-check-balloon.png"
    expectShown 'last balloon "Zu RodidazizUzovavu \| Checking for updates\.\.\."'
    snapshotHas '^window ' && fail "the automatic check showed a window"

    waitFor 60 "the check's downloads" test -f "$app/blocklists/ads" -a -f "$app/blocklists/malware"
    waitFor 30 "the local manifest to be replaced" grep -q 201203231 "$app/versions.zusf"
    expectSetting "last update="
    [ ! -e "$app/blocklists/spyware" ] || fail "spyware was fetched without being chosen"

    log "the panel restarts: the icon comes back"
    stopTray
    startTray
    waitFor 30 "the tray icon to come back" trayIconShown
    import -window root "$shots/tray-after-panel-restart.png"

    log "SIGTERM ends the program as the end of the session does"
    kill -TERM "$appPid"
    waitFor 20 "the program to end" programEnded
    local status=0
    wait "$appPid" || status=$?
    [ "$status" -eq 0 ] || fail "the program ended with status $status"
    appPid=
}

lateTray() {
    # Started before any panel (an autostart that came too early, or a desktop without
    # a notification area): after a few seconds the main window shows once.
    printf '[ads]\r\nversion=201203231\r\nurl=http://127.0.0.1:%s/blocklists/files/ads\r\n' \
        "$port" >"$app/versions.zusf"
    printf '[security]\r\ninterval=5\r\n' >"$app/settings.dat"
    startProgram
    local started=$SECONDS
    local main
    main=$(waitWindow 30 "Zu Rodidaziz Uzovavu")
    local after=$((SECONDS - started))
    [ "$after" -ge 3 ] || fail "the main window showed after ${after} s, before the grace period"
    log "without a notification area the main window showed after ${after} s"
    expectShown 'row ads \| [^|]* \| Unused \|'
    import -window root "$shots/without-tray.png"

    log "a panel appears: the icon docks in it"
    startTray
    waitFor 30 "the tray icon to dock" trayIconShown
    log "closing the main window now hides it to the tray"
    keys "$main" alt+F4
    waitFor 20 "the main window to hide" windowGone "Zu Rodidaziz Uzovavu"
    programRuns || fail "closing the main window ended the program"
    local icon
    icon=$(trayIcon)
    xdotool mousemove --window "$icon" 8 8 click --repeat 2 --delay 120 1
    waitWindow 20 "Zu Rodidaziz Uzovavu" >/dev/null
    kill -TERM "$appPid"
    waitFor 20 "the program to end" programEnded
    wait "$appPid" || fail "the program ended with status $?"
    appPid=
}

# Installed where only the administrator may write and started by an ordinary user: the
# data goes to that user's data folder, and the first run works without a write error.
installedAsUser() {
    [ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root to act as another user"; exit 77; }
    command -v setpriv >/dev/null || { echo "SKIP: setpriv is not installed"; exit 77; }
    chmod 755 "$work"
    local prefix=$work/prefix
    mkdir -p "$prefix/bin"
    cp "$program" "$prefix/bin/zodaraziz"
    chmod -R a-w "$prefix"
    find "$prefix" -printf '%p %s %T@\n' | sort >"$work/prefix-before"
    local userRuntime=$work/user-runtime
    mkdir -p "$userRuntime"
    chmod 700 "$userRuntime"
    chown -R nobody "$work/home" "$userRuntime"
    # The snapshots are written into the application folder, now the user's data folder.
    app=$XDG_DATA_HOME/zodaraziz
    (cd "$work" && exec setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
        env XDG_RUNTIME_DIR="$userRuntime" "$prefix/bin/zodaraziz") >"$work/program.log" 2>&1 &
    appPid=$!
    log "program started as nobody (PID $appPid)"
    waitFor 30 "the tray icon" trayIconShown
    local icon question
    icon=$(trayIcon)
    xdotool mousemove --window "$icon" 8 8 click --repeat 2 --delay 120 1
    question=$(waitWindow 20 "Warning")
    keys "$question" Return  # Yes
    waitFor 30 "the check to bring the manifest into the data folder" test -f "$app/versions.zusf"
    local selection
    selection=$(waitWindow 40 "Devodazir settings")
    shotWindow "$selection" installed-selection-window 314 233
    expectShown 'row \[ \] ads \|'
    snapshotHas 'Unable to write' && fail "a write failed: $(cat "$app/e2e-snapshot.txt")"
    [ -z "$(window Error)" ] || fail "an error box is open"
    [ "$(stat -c %U "$app/settings.dat")" = nobody ] || fail "settings.dat is not the user's"
    find "$prefix" -printf '%p %s %T@\n' | sort >"$work/prefix-after"
    diff "$work/prefix-before" "$work/prefix-after" || fail "the prefix changed"
    kill -TERM "$appPid"
    waitFor 20 "the program to end" programEnded
    appPid=
}

startDesktop
startServer
case "$scenario" in
    first_run_and_daily_use) startTray && firstRunAndDailyUse ;;
    startup_check_balloon) startTray && startupCheckBalloon ;;
    late_tray) lateTray ;;
    installed_as_user) startTray && installedAsUser ;;
    *) fail "unknown scenario $scenario" ;;
esac
log "passed; screenshots in $shots"
