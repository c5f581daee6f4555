#!/usr/bin/env bash
# Start-up and idle cost of the tray program under Xvfb with a tray host (trayer), against
# the floor: a Qt 6 program that shows only a tray icon (bench/tray_floor.cpp). Time from
# the start of the process until its tray icon is docked and visible, and resident memory
# after 10 s idle; median of interleaved rounds. Target: 1.2x of the floor or better.
#   bench/bench_tray.sh TRAY_PROGRAM FLOOR_PROGRAM ICON_PNG [ROUNDS]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
program=$1
floor=$2
icon=$3
rounds=${4:-5}
idle=10
source "$here/lib.sh"
for tool in Xvfb trayer xdotool; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done

display=""
for n in $(seq 90 140); do
    if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then display=":$n"; break; fi
done
pids=()
stop_all() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; bench_cleanup; }
trap stop_all EXIT
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 200); do [[ -e /tmp/.X11-unix/X${display#:} ]] && break; sleep 0.02; done
trayer --edge top --align right --widthtype request --height 32 --SetDockType true \
    --SetPartialStrut false --transparent false >/dev/null 2>&1 &
pids+=($!)
timeout 10 xdotool search --sync --classname trayer >/dev/null
sleep 0.5  # the tray host takes its selection a moment after its window appears

export XDG_RUNTIME_DIR="$bench_work/runtime" QT_QPA_PLATFORM=xcb
mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
export HOME="$bench_work/home" XDG_CONFIG_HOME="$bench_work/home/.config" XDG_DATA_HOME="$bench_work/home/.local/share"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"

# The tray program keeps its data beside its executable: a configured copy.
app="$bench_work/app"
mkdir -p "$app/blocklists"
cp "$program" "$app/zodaraziz"
printf '[ads]\r\nversion=1\r\nurl=http://127.0.0.1:9/ads\r\n' >"$app/versions.zusf"
printf '[general]\r\ncloseToTray=1\r\n[security]\r\nads=1\r\n' >"$app/settings.dat"

# Starts a program, waits for its visible tray icon; prints "ms rssKB".
one_run() {
    local class=$1; shift
    local start end pid rss seen=0
    start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 &
    pid=$!
    # Polls every 5 ms (a sleep in each round, so the probe leaves the cores to the program
    # it waits for), for at most 30 s.
    for _ in $(seq 6000); do
        if xdotool search --onlyvisible --classname "^${class}\$" >/dev/null 2>&1; then
            end=$EPOCHREALTIME
            seen=1
            break
        fi
        kill -0 "$pid" 2>/dev/null || { echo "$class ended early" >&2; return 1; }
        sleep 0.005
    done
    [[ $seen -eq 1 ]] || { echo "$class showed no tray icon within 30 s" >&2; return 1; }
    sleep "$idle"
    rss="$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    awk -v s="$start" -v e="$end" -v kb="$rss" 'BEGIN { printf "%.1f %s\n", (e - s) * 1000, kb }'
}

: >"$bench_work/floor"; : >"$bench_work/ours"
for _ in $(seq "$rounds"); do
    one_run bench_tray_floor "$floor" "$icon" >>"$bench_work/floor"
    one_run zodaraziz "$app/zodaraziz" >>"$bench_work/ours"
done
ft="$(cut -d' ' -f1 "$bench_work/floor" | bench_median)"
ot="$(cut -d' ' -f1 "$bench_work/ours" | bench_median)"
fm="$(cut -d' ' -f2 "$bench_work/floor" | bench_median)"
om="$(cut -d' ' -f2 "$bench_work/ours" | bench_median)"
printf '%-32s %12s %12s %8s\n' "tray program under Xvfb" "floor" "ours" "ratio"
printf '%-32s %12s %12s %8s\n' "icon docked and visible, ms" "$ft" "$ot" "$(bench_ratio "$ot" "$ft")"
printf '%-32s %12s %12s %8s\n' "resident after ${idle} s idle, KB" "$fm" "$om" "$(bench_ratio "$om" "$fm")"
echo "(median of $rounds interleaved rounds; trayer as the tray host)"
