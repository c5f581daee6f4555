#!/usr/bin/env bash
# The tray program end to end on a desktop whose tray speaks StatusNotifierItem over
# D-Bus: Xfce's own panel (xfce4-panel, its tray registers org.kde.StatusNotifierWatcher)
# and dunst as the notification server, on a session bus of the test's own, under Xvfb.
#
# Usage: sni_desktop_e2e.sh SCENARIO PROGRAM SCREENSHOTS PORT TRAY_OWNER
#   SCENARIO     sni_tray | sni_late_panel | sni_xembed_with_bus
#   PROGRAM      the tests' build of the program (its update server is 127.0.0.1:PORT)
#   SCREENSHOTS  folder for the pictures (kept after the test)
#   TRAY_OWNER   prints the owner of the X11 notification area's selection
#
# The panel is driven as a panel drives an item: Activate, the D-Bus menu (GetLayout,
# Event). What reaches the notification server is recorded with dbus-monitor. Every wait
# has a deadline.
set -euo pipefail

scenario=$1 program=$2 shots=$3 port=$4 trayOwner=$5
. "$(dirname "$0")/e2e_common.sh"

requireTools Xvfb openbox xfce4-panel dunst dunstctl dbus-daemon dbus-send dbus-monitor \
    import identify xprop xdotool trayer

e2eStart
onFailure+=('[ -n "${DISPLAY:-}" ] && import -window root "$shots/$scenario-failure.png" && echo "Screen at the failure: $shots/$scenario-failure.png"'
    'echo "--- notifications seen"; cat "$work/monitor.log"'
    'echo "--- panel"; cat "$work/panel.log"')

startDesktop() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
        3>"$work/display" 2>"$work/xvfb.log" &
    helpers+=($!)
    waitFor 20 "the X server" test -s "$work/display"
    export DISPLAY=":$(head -n 1 "$work/display")"
    log "X server on $DISPLAY"
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    helpers+=($!)
    waitFor 20 "the window manager" windowManagerRuns
    startSessionBus
    dunst >"$work/dunst.log" 2>&1 &
    helpers+=($!)
    waitFor 20 "the notification server" busHasName org.freedesktop.Notifications
    # Every call to the notification server, from here on.
    dbus-monitor --session "interface='org.freedesktop.Notifications'" >"$work/monitor.log" 2>&1 &
    helpers+=($!)
    waitFor 10 "the bus monitor" test -s "$work/monitor.log"
}
windowManagerRuns() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }

startPanel() {
    xfce4-panel --disable-wm-check >>"$work/panel.log" 2>&1 &
    panelPid=$!
    helpers+=($!)
    waitFor 30 "the panel's StatusNotifierWatcher with its host" hostRegistered
    log "panel up: its StatusNotifierWatcher has a host"
}

watcherProperty() {
    dbus-send --session --print-reply=literal --dest=org.kde.StatusNotifierWatcher \
        /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get \
        string:org.kde.StatusNotifierWatcher "string:$1" 2>/dev/null
}
hostRegistered() { watcherProperty IsStatusNotifierHostRegistered | grep -q true; }

# The bus name of the program's item among those the watcher lists (as a well-known name
# or as "unique-name/path"), found by the process that owns it.
ourItem() {
    local entry name pid
    for entry in $(watcherProperty RegisteredStatusNotifierItems | grep -o '[:a-zA-Z][-:.a-zA-Z0-9_]*/[^ ]*\|org\.kde\.StatusNotifierItem-[0-9-]*'); do
        name=${entry%%/*}
        pid=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus \
            /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID "string:$name" \
            2>/dev/null | awk '{print $2}')
        if [ "$pid" = "$appPid" ]; then
            echo "$name"
            return 0
        fi
    done
    return 0
}
itemRegistered() { [ -n "$(ourItem)" ]; }

itemProperty() {
    dbus-send --session --print-reply=literal --dest="$(ourItem)" /StatusNotifierItem \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierItem "string:$1"
}

# The item's D-Bus menu, as the panel reads it.
menuLayout() {
    local path
    path=$(itemProperty Menu | grep -o '/[^ ]*' | sed -n 1p)
    dbus-send --session --print-reply --dest="$(ourItem)" "$path" \
        com.canonical.dbusmenu.GetLayout int32:0 int32:-1 array:string:
}
# menuItemId LABEL: the id of the menu item with that label.
menuItemId() {
    # Reads the whole layout (an early exit would break the pipe under dbus-send).
    menuLayout | awk -v label="string \"$1\"" '
        /^ *int32 [0-9]+$/ { id = $2 }
        index($0, label) && found == "" { found = id }
        END { print found }'
}
clickMenuItem() {
    local path id
    path=$(itemProperty Menu | grep -o '/[^ ]*' | sed -n 1p)
    id=$(menuItemId "$1")
    [ -n "$id" ] || fail "the menu has no item \"$1\": $(menuLayout)"
    dbus-send --session --print-reply --dest="$(ourItem)" "$path" com.canonical.dbusmenu.Event \
        "int32:$id" string:clicked variant:int32:0 uint32:0 >/dev/null
}

# Notify calls seen so far: one line each, "summary|body" (a line break in the body as \n).
notifications() {
    awk '
        function flush() { if (inCall) print summary "|" body; inCall = 0 }
        /^method call .*member=Notify$/ { flush(); inCall = 1; arg = 0; next }
        /^(method|signal|error)/ { flush(); next }
        inCall && /^   [a-z]/ { arg++; last = arg
            if (arg == 4 || arg == 5) { text = $0; sub(/^   string "/, "", text); sub(/"$/, "", text)
                if (arg == 4) summary = text; else body = text }
            next }
        inCall && last == 5 { text = $0; sub(/"$/, "", text); body = body "\\n" text }
        END { flush() }' "$work/monitor.log"
}
notificationCount() { notifications | wc -l; }
twoNotifications() { [ "$(notificationCount)" -ge 2 ]; }
closeCalls() { grep -c 'member=CloseNotification$' "$work/monitor.log" || true; }

windowGone() { ! snapshotHas "^window $1 "; }
window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | sed -n 1p || true; }
windowShown() { [ -n "$(window "$1")" ]; }

sniTray() {
    startPanel
    configureApp
    startProgram
    onFailure+=('echo "--- items: $(watcherProperty RegisteredStatusNotifierItems)"')
    waitFor 30 "the program's item to register with the watcher" itemRegistered
    log "item $(ourItem) registered"
    itemProperty Status | grep -q Active || fail "the item is not active: $(itemProperty Status)"
    itemProperty ToolTip | grep -q "Zu Rodidaziz Uzovavu v.1.1.0.0" ||
        fail "the item's tooltip: $(itemProperty ToolTip)"
    snapshotHas '^window ' && fail "a window shows at start"

    log "the menu is exported with its items, separators and accelerators"
    local layout
    layout=$(menuLayout)
    local label
    for label in "_Zu Rodidaziz Uzovavu" "Settings" "Check for updates" "Donate" "_Exit"; do
        grep -qF "string \"$label\"" <<<"$layout" || fail "the exported menu lacks \"$label\": $layout"
    done
    [ "$(grep -c 'string "separator"' <<<"$layout")" -eq 2 ] || fail "the menu's separators: $layout"
    import -window root "$shots/sni-tray.png"

    log "the panel's click (Activate) shows the main window"
    dbus-send --session --print-reply --dest="$(ourItem)" /StatusNotifierItem \
        org.kde.StatusNotifierItem.Activate int32:10 int32:10 >/dev/null
    waitFor 20 "the main window" windowShown "Zu Rodidaziz Uzovavu"
    waitFor 10 "the refreshed table" snapshotHas 'row ads \| [^|]* \| Not found \|'
    expectShown '^window MainForm "Zu Rodidaziz Uzovavu" 573x286'
    import -window root "$shots/sni-main-window.png"
    log "the middle click (SecondaryActivate) does nothing"
    dbus-send --session --print-reply --dest="$(ourItem)" /StatusNotifierItem \
        org.kde.StatusNotifierItem.SecondaryActivate int32:10 int32:10 >/dev/null
    snapshotHas '^window (SettingsForm|AboutForm|Form4)' && fail "the middle click opened a window"

    log "the menu's Settings through the D-Bus menu"
    clickMenuItem "Settings"
    waitFor 20 "the settings window" windowShown "Application settings"
    expectShown '^window SettingsForm "Application settings" 478x233'
    input "click SettingsForm Button2"  # Save closes it
    waitFor 20 "the settings window to close" windowGone SettingsForm

    log "the about window"
    input "click MainForm Oprogramie2"
    waitFor 20 "the about window" windowShown "About application"
    waitFor 10 "the about window's figures" snapshotHas 'Label22 label 3'
    expectShown '^window AboutForm "About application" 338x330'
    import -window "$(window "About application")" "$shots/sni-about-window.png"
    windowPicture AboutForm sni-about-window-own 338 330
    input "click AboutForm Button1"
    waitFor 20 "the about window to close" windowGone AboutForm

    log "waiting the real minute for the start-up check: two balloons in a row"
    waitFor 110 "two notifications" twoNotifications
    local after=$((SECONDS - programStarted))
    [ "$after" -ge 55 ] || fail "the first balloon came after ${after} s, before the minute"
    import -window root "$shots/sni-notification.png"
    notifications
    local first second
    first=$(notifications | sed -n 1p)
    second=$(notifications | sed -n 2p)
    [ "$first" = "Zu RodidazizUzovavu|Checking for updates..." ] ||
        fail "the first notification: $first"
    [ "$second" = 'Zu Rodidaziz Uzovavu|Support for a new blocklist has been added!\nYou may need to adjust settings in the Zu Rodidaziz Uzovavu and in the Zuwall!' ] ||
        fail "the second notification: $second"
    [ "$(notifications | grep -cx '|')" -eq 0 ] || fail "an empty notification was sent"
    [ "$(closeCalls)" -ge 1 ] || fail "the first balloon was not withdrawn before the second"
    # Both reached the server as real notifications: shown, or in its history.
    local shown history
    shown=$(dunstctl count displayed)
    history=$(dunstctl count history)
    [ $((shown + history)) -ge 2 ] || fail "dunst has $shown shown and $history past notifications"
    snapshotHas 'last balloon "Zu Rodidaziz Uzovavu \| Support for a new blocklist' ||
        fail "the program's last balloon: $(cat "$app/e2e-snapshot.txt")"
    [ "$(notificationCount)" -eq 2 ] || fail "more notifications than balloons: $(notifications)"
    stopProgram
}

# Whether the program is connected to the session bus (a name owned by its process).
programOnBus() {
    local name pid
    for name in $(busNames | grep '^:'); do
        pid=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus \
            /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID "string:$name" \
            2>/dev/null | awk '{print $2}')
        [ "$pid" = "$appPid" ] && return 0
    done
    return 1
}
itemNames() { busNames | grep '^org\.kde\.StatusNotifierItem-' || true; }
# The panel has given up its names (a second one started before refuses to run).
panelGone() { ! busHasName org.kde.StatusNotifierWatcher && ! busHasName org.xfce.Panel; }
closeWindow() {
    local id
    id=$(window "$1")
    xdotool windowactivate --sync "$id" >/dev/null 2>&1 || xdotool windowfocus --sync "$id"
    xdotool key --clearmodifiers alt+F4
}
# The main window as the X server and the program itself see it.
mainShown() { windowShown "Zu Rodidaziz Uzovavu" && snapshotHas '^window MainForm "Zu Rodidaziz Uzovavu" 573x286'; }
mainHidden() { ! windowShown "Zu Rodidaziz Uzovavu" && windowGone MainForm; }
opened() { grep -q "$1" "$work/opened.log" 2>/dev/null; }

sniLatePanel() {
    configureApp
    startProgram
    # An autostart long before the panel: the program is on the bus, no watcher is.
    waitFor 20 "the program on the session bus" programOnBus
    waitFor 10 "the program to answer" snapshotHas '^tray waiting '
    # No tray of any kind comes: after a few seconds the main window shows, once.
    waitFor 30 "the main window without a tray" mainShown
    local after=$((SECONDS - programStarted))
    [ "$after" -ge 4 ] || fail "the main window showed after ${after} s, before the grace period"
    [ -z "$(itemNames)" ] || fail "an item before any watcher: $(itemNames)"
    closeWindow "Zu Rodidaziz Uzovavu"
    waitFor 20 "the main window to hide" mainHidden
    # The panel ten seconds after the program, well after Qt would have settled its tray.
    local deadline=$((programStarted + 10))
    while [ "$SECONDS" -lt "$deadline" ]; do sleep 0.2; done
    startPanel
    onFailure+=('echo "--- items: $(watcherProperty RegisteredStatusNotifierItems)"')
    waitFor 20 "the program's item to register with the late watcher" itemRegistered
    log "item $(ourItem) registered $((SECONDS - programStarted)) s after start"
    [ "$(itemNames | wc -l)" -eq 1 ] || fail "more than one item: $(itemNames)"
    # The main window is hidden: any window of the program's now would be an X11 icon.
    [ -z "$(xdotool search --onlyvisible --classname '^zodaraziz$' 2>/dev/null)" ] ||
        fail "an X11 tray icon besides the item"
    itemProperty Status | grep -q Active || fail "the item is not active: $(itemProperty Status)"
    itemProperty Id | grep -q zodaraziz || fail "the item's id: $(itemProperty Id)"
    itemProperty ItemIsMenu | grep -q false || fail "the item says it is only a menu"
    itemProperty ToolTip | grep -q "Zu Rodidaziz Uzovavu v.1.1.0.0" ||
        fail "the item's tooltip: $(itemProperty ToolTip)"
    import -window root "$shots/sni-late-panel.png"

    log "the menu is exported through the D-Bus menu"
    local layout label
    layout=$(menuLayout)
    for label in "_Zu Rodidaziz Uzovavu" "Settings" "Check for updates" "Donate" "_Exit"; do
        grep -qF "string \"$label\"" <<<"$layout" || fail "the exported menu lacks \"$label\": $layout"
    done
    [ "$(grep -c 'string "separator"' <<<"$layout")" -eq 2 ] || fail "the menu's separators: $layout"
    log "the menu's Donate, clicked on the panel, opens the donation page"
    clickMenuItem "Donate"
    waitFor 20 "the donation page to open" opened "cgi-bin/webscr"

    log "the panel's click (Activate) shows the main window"
    dbus-send --session --print-reply --dest="$(ourItem)" /StatusNotifierItem \
        org.kde.StatusNotifierItem.Activate int32:10 int32:10 >/dev/null
    waitFor 20 "the main window" mainShown
    closeWindow "Zu Rodidaziz Uzovavu"
    waitFor 20 "the main window to hide" mainHidden

    log "the panel restarts: the item registers with its new watcher"
    local item
    item=$(ourItem)
    kill "$panelPid"
    waitFor 20 "the panel to end" panelGone
    wait "$panelPid" 2>/dev/null || true
    startPanel
    waitFor 20 "the item to register with the restarted panel" itemRegistered
    [ "$(ourItem)" = "$item" ] || fail "the item changed its name: $item, now $(ourItem)"
    [ "$(itemNames | wc -l)" -eq 1 ] || fail "more than one item: $(itemNames)"
    dbus-send --session --print-reply --dest="$(ourItem)" /StatusNotifierItem \
        org.kde.StatusNotifierItem.Activate int32:10 int32:10 >/dev/null
    waitFor 20 "the main window after the restart" mainShown
    import -window root "$shots/sni-restarted-panel.png"
    stopProgram
}

# An X11 notification area (trayer) on a desktop with a session bus.
startTrayer() {
    trayer --edge top --align right --widthtype request --height 32 --SetDockType true \
        --SetPartialStrut false --transparent false >>"$work/trayer.log" 2>&1 &
    helpers+=($!)
    waitFor 20 "the X11 notification area" x11TrayOwned
}
x11TrayOwned() { "$trayOwner" >/dev/null; }
# The program's icon docked in an X11 notification area (a window of its own, small).
x11Icons() {
    local id
    for id in $(xdotool search --onlyvisible --classname '^zodaraziz$' 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id")"
        if [ "$WIDTH" -le 48 ] && [ "$HEIGHT" -le 48 ]; then echo "$id"; fi
    done
}
x11IconShown() { [ -n "$(x11Icons)" ]; }

sniXembedWithBus() {
    configureApp
    startProgram
    # A session bus and an X11 tray that comes late, but no watcher: Qt's X11 icon.
    waitFor 20 "the program on the session bus" programOnBus
    waitFor 30 "the main window without a tray" mainShown
    closeWindow "Zu Rodidaziz Uzovavu"
    waitFor 20 "the main window to hide" mainHidden
    startTrayer
    local trayerUp=$SECONDS
    waitFor 30 "the icon in the X11 tray" x11IconShown
    log "the icon docked in the X11 tray $((SECONDS - programStarted)) s after start"
    [ -z "$(itemNames)" ] || fail "a StatusNotifierItem without a watcher: $(itemNames)"
    import -window root "$shots/sni-xembed-with-bus.png"
    # A watcher long after: the icon stays in the X11 tray that is in use, and no item
    # is added beside it.
    local deadline=$((trayerUp + 12))
    while [ "$SECONDS" -lt "$deadline" ]; do sleep 0.2; done
    xfce4-panel --disable-wm-check >>"$work/panel.log" 2>&1 &
    helpers+=($!)
    waitFor 30 "the panel's StatusNotifierWatcher" busHasName org.kde.StatusNotifierWatcher
    # Time for a wrong switch to show (the program answers the watcher at once).
    waitFor 10 "the program to answer" snapshotHas '^tray shown '
    local settle=$((SECONDS + 3))
    while [ "$SECONDS" -lt "$settle" ]; do sleep 0.2; done
    [ -z "$(itemNames)" ] || fail "the icon left the X11 tray in use for an item: $(itemNames)"
    [ "$(x11Icons | wc -l)" -eq 1 ] || fail "the X11 icon: $(x11Icons | wc -l) windows"
    local icon
    icon=$(x11Icons)
    xdotool mousemove --window "$icon" 8 8 click --repeat 2 --delay 120 1
    waitFor 20 "the main window on the double-click" mainShown
    stopProgram
}

startDesktop
startServer
case "$scenario" in
    sni_tray) sniTray ;;
    sni_late_panel) sniLatePanel ;;
    sni_xembed_with_bus) sniXembedWithBus ;;
    *) fail "unknown scenario $scenario" ;;
esac
log "passed; screenshots in $shots"
