#!/usr/bin/env bash
# What the sha256= check costs a blocklist download: `zodaraziz-cli check` of the same
# 200 MB file from a local nginx, with and without sha256= in its manifest section, in
# interleaved rounds; the median wall time of each and the share the hashing adds (the
# goal: at most 10 %).
#
#   bench/bench_checksum.sh [--cli PATH] [--rounds N] [--size MB]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cli="${here}/../build/bench/src/zodaraziz-cli"
rounds=6
mb=200
while [[ $# -gt 0 ]]; do
    case "$1" in
        --cli) cli="$2"; shift 2 ;;
        --rounds) rounds="$2"; shift 2 ;;
        --size) mb="$2"; shift 2 ;;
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
for tool in /usr/sbin/nginx sha256sum python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done

source "$here/lib.sh"
work="$bench_work"
mkdir -p "$work/www/blocklists"
bench_start_nginx "$work/www"
port="$bench_port"

head -c "$((mb * 1024 * 1024))" /dev/urandom >"$work/www/list"
sum="$(sha256sum "$work/www/list" | cut -d' ' -f1)"
app="$work/app"

# One check of the file into a fresh folder; prints its wall time in seconds.
check() {
    local manifest=$1 start end
    printf '%s' "$manifest" >"$work/www/blocklists/versions.zusf"
    bench_sign "$work/www/blocklists/versions.zusf"
    rm -rf "$app"; mkdir -p "$app/blocklists"
    printf '[security]\r\nlist=1\r\n' >"$app/settings.dat"
    printf '[list]\r\nversion=1\r\n' >"$app/versions.zusf"
    sync
    start=$EPOCHREALTIME
    "$cli" --dir "$app" check --server "127.0.0.1:$port" >"$work/out" 2>&1 || {
        echo "the check failed:" >&2; cat "$work/out" >&2; exit 1; }
    end=$EPOCHREALTIME
    cmp -s "$work/www/list" "$app/blocklists/list" || { echo "the files differ" >&2; exit 1; }
    bench_elapsed "$start" "$end"
}

plain=$(printf '[list]\r\nversion=2\r\nurl=http://127.0.0.1:%s/list\r\n' "$port")
hashed=$(printf '%s\r\nsha256=%s\r\n' "$plain" "$sum")
: >"$work/plain.times"; : >"$work/hashed.times"
for round in $(seq 0 "$rounds"); do  # round 0 warms up
    p="$(check "$plain")"
    h="$(check "$hashed")"
    if [[ $round -gt 0 ]]; then echo "$p" >>"$work/plain.times"; echo "$h" >>"$work/hashed.times"; fi
done
pt="$(bench_median <"$work/plain.times")"
ht="$(bench_median <"$work/hashed.times")"
share="$(awk -v h="$ht" -v p="$pt" 'BEGIN { printf "%.1f %%", (h / p - 1) * 100 }')"
printf '%-8s %12s %12s %14s\n' "size" "without s" "with sha256" "hashing adds"
printf '%-8s %12s %12s %14s\n' "${mb} MB" "$pt" "$ht" "$share"
echo "(median of $rounds interleaved rounds after one warm-up; goal: at most 10 %)"
