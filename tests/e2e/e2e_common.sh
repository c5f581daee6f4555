# Shared by the end-to-end scripts of the desktops beyond the X11 tray (sourced, not run):
# a private user and work folder, deadlines on every wait, the tests' update server, the
# program in a fresh application folder and the text snapshot of its windows.
#
# The sourcing script sets: scenario, program, shots, port; it calls e2eStart first.

log() { echo "[$(date +%H:%M:%S)] $*"; }

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

skip() {
    echo "SKIP: $*"
    exit 77
}

# requireTools TOOL...: skips the test when one is not installed.
requireTools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || skip "$tool is not installed"
    done
}

# waitFor SECONDS WHAT COMMAND...: until COMMAND succeeds, polling; fails after SECONDS.
waitFor() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || fail "waited ${seconds} s for $what"
        sleep 0.1
    done
}

helpers=()   # started by the test: stopped in reverse order at the end
appPid=
onFailure=('echo "--- application folder"; ls "$app"') # what to show when the test fails

e2eCleanup() {
    local status=$?
    if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
        local command
        for command in "${onFailure[@]}"; do eval "$command" || true; done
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

# A work folder with a private user in it: nothing of the real one is read or written.
e2eStart() {
    nginx=$(command -v nginx || echo /usr/sbin/nginx)
    [ -x "$nginx" ] || skip "nginx is not installed"
    work=$(mktemp -d "${TMPDIR:-/tmp}/zodaraziz-e2e.XXXXXX")
    app=$work/app
    mkdir -p "$shots" "$app" "$work/bin" "$work/home/.config" "$work/home/.local/share" \
        "$work/runtime" "$work/www/blocklists/files" "$work/nginx"
    chmod 700 "$work/runtime"
    trap e2eCleanup EXIT
    export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
    export XDG_DATA_HOME=$work/home/.local/share XDG_RUNTIME_DIR=$work/runtime
    export XDG_CACHE_HOME=$work/home/.cache
    unset DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER WAYLAND_DISPLAY QT_QPA_PLATFORM DISPLAY
    # Web addresses and folders "opened" by the program are only written down.
    printf '#!/bin/sh\necho "$*" >> "%s/opened.log"\n' "$work" >"$work/bin/xdg-open"
    chmod +x "$work/bin/xdg-open"
    export PATH="$work/bin:$PATH"
}

# A session bus of the test's own (the desktop's D-Bus services meet there).
startSessionBus() {
    dbus-daemon --session --fork --nopidfile --print-address=3 --print-pid=4 \
        3>"$work/bus.address" 4>"$work/bus.pid"
    helpers+=("$(cat "$work/bus.pid")")
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus.address")
    export DBUS_SESSION_BUS_ADDRESS
    log "session bus at $DBUS_SESSION_BUS_ADDRESS"
}

# busNames: the names on the session bus, one a line.
busNames() {
    dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.ListNames 2>/dev/null | tr -s ' ' '\n' | grep -v '^$' || true
}
busHasName() { busNames | grep -qx -- "$1"; }

# --- the update server ----------------------------------------------------------------------

# blocklist NAME LINES: a blocklist file of LINES ranges.
blocklist() {
    local i
    for ((i = 0; i < $2; i++)); do
        echo "$1 entry $i:10.$((i / 256 % 256)).$((i % 256)).0-10.$((i / 256 % 256)).$((i % 256)).255"
    done >"$work/www/blocklists/files/$1"
}

startServer() {
    blocklist ads 200
    blocklist malware 1500
    blocklist spyware 40
    blocklist p2p 900
    {
        for entry in ads:201203231 malware:201203201 spyware:201203152 p2p:201202281; do
            printf '[%s]\r\nversion=%s\r\nurl=http://127.0.0.1:%s/blocklists/files/%s\r\n\r\n' \
                "${entry%%:*}" "${entry##*:}" "$port" "${entry%%:*}"
        done
    } >"$work/www/blocklists/versions.zusf"
    # Signed by the demo key, which the default build trusts, as the demo server signs.
    minisign -S -s "$(dirname "${BASH_SOURCE[0]}")/../../demo/demo-key-NOT-SECRET.sec" \
        -m "$work/www/blocklists/versions.zusf" -t "end-to-end release" >/dev/null ||
        fail "minisign could not sign the manifest"
    local user=""
    [ "$(id -u)" -eq 0 ] && user="user root;"
    cat >"$work/nginx/nginx.conf" <<CONF
$user
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
    access_log $work/nginx/access.log;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    types { text/plain zusf; }
    default_type application/octet-stream;
    server { listen 127.0.0.1:$port; root $work/www; }
}
CONF
    "$nginx" -c "$work/nginx/nginx.conf" -p "$work/nginx" >"$work/nginx/stdout.log" 2>&1 &
    helpers+=($!)
    local nginxPid=$!
    local deadline=$((SECONDS + 20))
    # nginx writes its PID file once it holds its port: a port that answers before that
    # may be another program's, and the test would talk to a stranger.
    until [ -s "$work/nginx/nginx.pid" ] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do
        kill -0 "$nginxPid" 2>/dev/null ||
            fail "the update server did not start on 127.0.0.1:$port (port taken?): $(cat "$work/nginx/error.log")"
        [ "$SECONDS" -lt "$deadline" ] || fail "the update server did not start"
        sleep 0.1
    done
    log "update server on 127.0.0.1:$port"
}

# --- the program ------------------------------------------------------------------------------

# Configured already: a local manifest of three of the server's four blocklists with older
# builds, two chosen, notifications on.
configureApp() {
    printf '[ads]\r\nversion=201101011\r\nurl=x\r\n\r\n[malware]\r\nversion=201101011\r\nurl=x\r\n\r\n[spyware]\r\nversion=201101011\r\nurl=x\r\n' \
        >"$app/versions.zusf"
    printf '[general]\r\nclosetotray=1\r\nnotifications=1\r\n[security]\r\ninterval=5\r\nads=1\r\nmalware=1\r\n' \
        >"$app/settings.dat"
}

startProgram() {
    cp "$program" "$app/zodaraziz"
    (cd "$work" && exec "$app/zodaraziz") >"$work/program.log" 2>&1 &
    appPid=$!
    programStarted=$SECONDS
    # Its snapshot and input signals are caught once its event loop is being set up.
    waitFor 20 "the program to start" programCatchesSignals
    log "program started (PID $appPid)"
}

# Whether the program has handlers for SIGUSR1 and SIGUSR2 (bits 10 and 12 of SigCgt).
programCatchesSignals() {
    local mask
    mask=$(awk '/^SigCgt:/ {print $2}' "/proc/$appPid/status" 2>/dev/null) || return 1
    [ -n "$mask" ] && (((0x$mask & 0xa00) == 0xa00))
}

programRuns() { kill -0 "$appPid" 2>/dev/null; }
programEnded() { ! programRuns; }

stopProgram() {
    kill -TERM "$appPid"
    waitFor 20 "the program to end" programEnded
    local status=0
    wait "$appPid" || status=$?
    [ "$status" -eq 0 ] || fail "the program ended with status $status"
    appPid=
}

# The snapshot of what the visible windows show (the tests' build writes it on SIGUSR1).
snapshot() {
    rm -f "$app/e2e-snapshot.txt"
    kill -USR1 "$appPid"
    waitFor 10 "a snapshot of the windows" test -e "$app/e2e-snapshot.txt"
    cat "$app/e2e-snapshot.txt"
}
snapshotHas() {
    local shown
    shown=$(snapshot)
    grep -Eq -- "$1" <<<"$shown"
}
expectShown() { snapshotHas "$1" || fail "the windows do not show /$1/: $(cat "$app/e2e-snapshot.txt")"; }

# input LINE...: hands the lines to the tests' build (on SIGUSR2), as the user's input
# where the desktop has no input devices; waits until the program has read them.
input() {
    printf '%s\n' "$@" >"$app/e2e-input.txt.part"
    mv "$app/e2e-input.txt.part" "$app/e2e-input.txt"
    kill -USR2 "$appPid"
    waitFor 10 "the program to take the input" test ! -e "$app/e2e-input.txt"
}

# windowPicture FORM NAME WIDTH HEIGHT: the program's own picture of a window, checked
# against the window's designed size (HEIGHT may be MIN-MAX for a window with a menu bar
# above its client area), kept as NAME.png.
windowPicture() {
    local form=$1 name=$2 width=$3 height=$4
    rm -f "$app/e2e-$form.png"
    input pictures
    waitFor 10 "the picture of $form" test -s "$app/e2e-$form.png"
    cp "$app/e2e-$form.png" "$shots/$name.png"
    local size
    size=$(identify -format '%wx%h' "$shots/$name.png") || fail "$name.png cannot be read"
    local shotWidth=${size%x*} shotHeight=${size#*x}
    [ "$shotWidth" -eq "$width" ] || fail "$name is $size wide, designed $width"
    if [[ $height == *-* ]]; then
        [ "$shotHeight" -ge "${height%-*}" ] && [ "$shotHeight" -le "${height#*-}" ] ||
            fail "$name is $size, designed height $height"
    else
        [ "$shotHeight" -eq "$height" ] || fail "$name is $size, designed height $height"
    fi
    log "picture $shots/$name.png ($size)"
}
