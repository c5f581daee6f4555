#!/usr/bin/env bash
# A blocklist download by `zodaraziz-cli check` against `curl -o` and `wget -O` of the
# same file from the same local nginx (127.0.0.1, sendfile on), for a 10 MB and a 200 MB file: the
# median wall time of each over interleaved rounds, the check's ratio to each, and the
# peak resident memory of each process.
#
#   bench/bench_download.sh [--cli PATH] [--rounds N] [--sizes "10 200"]
#
# The check's figure is the whole process: start, manifest fetch, comparison, the
# download into blocklists/ (hidden file, flushed to disk, renamed) and the Close step.
# curl's and wget's figures are their whole processes writing the same bytes to a file on
# the same disk (neither flushes it to disk).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cli="${here}/../build/bench/src/zodaraziz-cli"
rounds=6
sizes="10 200"
while [[ $# -gt 0 ]]; do
    case "$1" in
        --cli) cli="$2"; shift 2 ;;
        --rounds) rounds="$2"; shift 2 ;;
        --sizes) sizes="$2"; shift 2 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done
if [[ ! -x "$cli" ]]; then
    echo "Building zodaraziz-cli into build/bench ..." >&2
    cmake -S "${here}/.." -B "${here}/../build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DZR_BUILD_QT=OFF -DZR_BUILD_TESTS=OFF -DZR_BUILD_BENCH=OFF >/dev/null
    cmake --build "${here}/../build/bench" -j2 --target zodaraziz-cli >/dev/null
    cli="${here}/../build/bench/src/zodaraziz-cli"
fi
for tool in /usr/bin/time /usr/sbin/nginx curl wget python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (apt-get install time nginx-light curl wget python3)" >&2; exit 2; }
done

source "$here/lib.sh"
work="$bench_work"
mkdir -p "$work/www/blocklists"
bench_start_nginx "$work/www"
port="$bench_port"

# Runs a command under /usr/bin/time; prints "seconds peakKB" (wall time from the shell's
# clock around the whole process, the same time(1) wrapper on every side; peak resident set
# size from time(1)).
measure() {
    local start end
    start=$EPOCHREALTIME
    /usr/bin/time -f "%M" -o "$work/time" "$@" >"$work/stdout" 2>"$work/stderr" || {
        echo "failed: $*" >&2; cat "$work/stdout" "$work/stderr" "$work/time" >&2; exit 1; }
    end=$EPOCHREALTIME
    echo "$(bench_elapsed "$start" "$end") $(cat "$work/time")"
}

printf '%-8s %8s %8s %8s %10s %10s %12s %12s %12s\n' "size" "curl s" "wget s" "check s" \
    "x curl" "x wget" "curl peak" "wget peak" "check peak"
for mb in $sizes; do
    head -c "$((mb * 1024 * 1024))" /dev/urandom >"$work/www/list$mb"
    printf '[list%s]\r\nversion=2\r\nurl=http://127.0.0.1:%s/list%s\r\n' "$mb" "$port" "$mb" \
        >"$work/www/blocklists/versions.zusf"
    bench_sign "$work/www/blocklists/versions.zusf"
    app="$work/app"
    rm -rf "$app"; mkdir -p "$app/blocklists"
    printf '[security]\r\nlist%s=1\r\n' "$mb" >"$app/settings.dat"
    : >"$work/curl.times"; : >"$work/wget.times"; : >"$work/cli.times"
    # One warm-up of each, then interleaved rounds.
    for round in $(seq 0 "$rounds"); do
        rm -f "$work/curl.out" "$work/wget.out" "$app/blocklists/list$mb"
        printf '[list%s]\r\nversion=1\r\n' "$mb" >"$app/versions.zusf"
        sync
        c="$(measure curl -sf -o "$work/curl.out" "http://127.0.0.1:$port/list$mb")"
        w="$(measure wget -q -O "$work/wget.out" "http://127.0.0.1:$port/list$mb")"
        z="$(measure "$cli" --dir "$app" check --server "127.0.0.1:$port")"
        cmp -s "$work/curl.out" "$app/blocklists/list$mb" || { echo "the files differ" >&2; exit 1; }
        cmp -s "$work/wget.out" "$app/blocklists/list$mb" || { echo "the files differ" >&2; exit 1; }
        if [[ $round -gt 0 ]]; then
            echo "$c" >>"$work/curl.times"; echo "$w" >>"$work/wget.times"; echo "$z" >>"$work/cli.times"
        fi
    done
    ct="$(cut -d' ' -f1 "$work/curl.times" | bench_median)"
    wt="$(cut -d' ' -f1 "$work/wget.times" | bench_median)"
    zt="$(cut -d' ' -f1 "$work/cli.times" | bench_median)"
    cm="$(cut -d' ' -f2 "$work/curl.times" | sort -n | tail -1)"
    wm="$(cut -d' ' -f2 "$work/wget.times" | sort -n | tail -1)"
    zm="$(cut -d' ' -f2 "$work/cli.times" | sort -n | tail -1)"
    printf '%-8s %8s %8s %8s %10s %10s %9s KB %9s KB %9s KB\n' "${mb} MB" "$ct" "$wt" "$zt" \
        "$(bench_ratio "$zt" "$ct")" "$(bench_ratio "$zt" "$wt")" "$cm" "$wm" "$zm"
    rm -f "$work/www/list$mb" "$work/curl.out" "$work/wget.out"
done
echo "(median of $rounds rounds after one warm-up; peak = largest maximum resident set size)"
