#!/usr/bin/env bash
# Responsiveness: the longest gap between ticks of a 10 ms timer of the desktop program's
# loop (Qt backend, offscreen) while a check downloads a 200 MB blocklist from a local
# nginx. Target: below 50 ms.
#   bench/bench_responsiveness.sh BENCH_RESPONSIVENESS [ROUNDS] [MB]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
program=$1
rounds=${2:-3}
mb=${3:-200}
source "$here/lib.sh"

www="$bench_work/www"
mkdir -p "$www/blocklists"
bench_start_nginx "$www"
head -c "$((mb * 1024 * 1024))" /dev/urandom >"$www/big"
printf '[big]\r\nversion=2\r\nurl=http://127.0.0.1:%s/big\r\n' "$bench_port" >"$www/blocklists/versions.zusf"
bench_sign "$www/blocklists/versions.zusf"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$bench_work/runtime"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
export HOME="$bench_work/home" XDG_DATA_HOME="$bench_work/home/.local/share" XDG_CONFIG_HOME="$bench_work/home/.config"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
printf '%-8s %10s %8s %16s %12s %12s\n' "round" "size" "check s" "longest gap ms" "median ms" "99th ms"
for round in $(seq "$rounds"); do
    app="$bench_work/app"
    rm -rf "$app"; mkdir -p "$app/blocklists"
    printf '[big]\r\nversion=1\r\n' >"$app/versions.zusf"
    printf '[security]\r\nbig=1\r\n' >"$app/settings.dat"
    line="$("$program" --dir "$app" --server "127.0.0.1:$bench_port")"
    cmp -s "$www/big" "$app/blocklists/big" || { echo "the file differs" >&2; exit 1; }
    # "check S s, ticks N, longest gap G ms, median M ms, 99th P ms"
    echo "$line" | awk -v r="$round" -v mb="$mb" '{ printf "%-8s %7s MB %8s %16s %12s %12s\n", r, mb, $2, $8, $11, $14 }'
done
