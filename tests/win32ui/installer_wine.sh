#!/usr/bin/env bash
# The Windows installer under Wine, silently (/S), in a Wine prefix of its own: it installs
# for the user without administrator rights under %LOCALAPPDATA%\Programs with a Start-menu
# entry; the program starts from there and keeps its data there; the silent uninstaller
# removes the program and keeps the data.
#
# Usage: installer_wine.sh SETUP
set -euo pipefail
setup=$1
for tool in Xvfb wine wineserver wineboot; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zodaraziz-setup.XXXXXX")
export WINEPREFIX=$work/wineprefix WINEDEBUG=${WINEDEBUG:--all}
# A new prefix offers to install .NET and HTML engines, in dialogs that hold up Wine\'s
# desktop process (and its tray); the program needs neither.
export WINEDLLOVERRIDES="mscoree=;mshtml="
helpers=()
appPid=
log() { echo "[$(date +%H:%M:%S)] $*"; }
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
cleanup() {
    local status=$?
    set +e
    [ -n "$appPid" ] && kill -KILL "$appPid" 2>/dev/null
    wineserver -k 2>/dev/null
    local i
    for ((i = ${#helpers[@]} - 1; i >= 0; i--)); do kill "${helpers[i]}" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
waitFor() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || fail "waited ${seconds} s for $what"
        sleep 0.1
    done
}

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
helpers+=($!)
waitFor 20 "the X server" test -s "$work/display"
export DISPLAY=":$(head -n 1 "$work/display")"
log "making the Wine prefix"
wineboot -i >"$work/wineboot.log" 2>&1 || fail "wineboot: $(cat "$work/wineboot.log")"
# Wine's desktop process as the new prefix's set-up left it docks tray icons that never
# paint nor take clicks: everything of the set-up ends, and the program starts it anew.
wineserver -k 2>/dev/null || true
wineserver -w
wineserver -p 60 </dev/null >/dev/null 2>&1 || true

# The Windows user's folders of this prefix.
users=$WINEPREFIX/drive_c/users/$(id -un)
installed="$users/AppData/Local/Programs/Zu Rodidaziz Uzovavu"
shortcut="$users/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Zu Rodidaziz Uzovavu.lnk"

log "installing silently"
wine "$setup" /S
for file in zodaraziz.exe zodaraziz-cli.exe uninstall.exe; do
    [ -f "$installed/$file" ] || fail "$file is not in $installed: $(ls -la "$installed" 2>&1)"
done
[ -f "$shortcut" ] || fail "no Start-menu entry: $(find "$users" -name '*.lnk')"
uninstallKey='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZuRodidazizUzovavu'
uninstallEntry() { wine reg query "$uninstallKey" /v UninstallString >/dev/null 2>&1; }
uninstallEntry || fail "no uninstall entry in the user's registry"

log "the program from the installed folder keeps its data there"
where=$(wine "$installed/zodaraziz-cli.exe" where | tr -d '\r')
[[ $where =~ AppData[\\/]Local[\\/]Programs[\\/]Zu\ Rodidaziz\ Uzovavu[\\/]$ ]] ||
    fail "the command line's application folder is $where"
(cd "$work" && exec wine "$installed/zodaraziz.exe") >"$work/program.log" 2>&1 &
appPid=$!
waitFor 60 "the program's folders beside it" test -d "$installed/blocklists" -a -d "$installed/temp"
kill -0 "$appPid" 2>/dev/null || fail "the program ended: $(cat "$work/program.log")"
kill "$appPid"
wait "$appPid" 2>/dev/null || true
appPid=
printf 'blocklist\n' >"$installed/blocklists/ads"

log "uninstalling silently"
wine "$installed/uninstall.exe" /S
# The uninstaller runs from a copy of itself and returns at once.
programGone() { [ ! -e "$installed/zodaraziz.exe" ] && [ ! -e "$installed/uninstall.exe" ]; }
waitFor 60 "the uninstaller" programGone
[ ! -e "$installed/zodaraziz-cli.exe" ] || fail "zodaraziz-cli.exe is still there"
[ ! -e "$shortcut" ] || fail "the Start-menu entry is still there"
# Asked whether to remove the data, a silent uninstall answers No: the blocklists stay.
[ -f "$installed/blocklists/ads" ] || fail "the silent uninstall removed the blocklists"
noUninstallEntry() { ! uninstallEntry; }
waitFor 20 "the uninstall entry to go" noUninstallEntry
log "PASS"
