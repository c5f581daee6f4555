#!/usr/bin/env bash
# Command-line start-up: `zodaraziz-cli check` against an up-to-date server (five
# blocklists, nothing to fetch) against `curl -s -o` of the same manifest, the whole
# process of each, median of interleaved rounds. Target: 1.3x of curl or better.
#   bench/bench_startup.sh CLI [ROUNDS]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cli=$1
rounds=${2:-30}
source "$here/lib.sh"

www="$bench_work/www"
app="$bench_work/app"
mkdir -p "$www/blocklists" "$app/blocklists"
bench_start_nginx "$www"
manifest=""
selection="[security]"$'\r\n'
for name in ads malware p2p spyware level1; do
    manifest+="[$name]"$'\r\n'"version=2"$'\r\n'"url=http://127.0.0.1:$bench_port/$name"$'\r\n'
    selection+="$name=1"$'\r\n'
    echo "$name" >"$app/blocklists/$name"
done
printf '%s' "$manifest" >"$www/blocklists/versions.zusf"
bench_sign "$www/blocklists/versions.zusf"
printf '%s' "$manifest" >"$app/versions.zusf"
printf '%s' "$selection" >"$app/settings.dat"
url="http://127.0.0.1:$bench_port/blocklists/versions.zusf"

"$cli" --dir "$app" check --server "127.0.0.1:$bench_port" >/dev/null || { echo "the check failed" >&2; exit 1; }
for _ in $(seq "$rounds"); do
    bench_time curl -s -o "$bench_work/curl.out" "$url" >>"$bench_work/curl.times"
    bench_time "$cli" --dir "$app" check --server "127.0.0.1:$bench_port" >>"$bench_work/cli.times"
done
ct="$(bench_median <"$bench_work/curl.times")"
zt="$(bench_median <"$bench_work/cli.times")"
printf '%-34s %10s %10s %8s\n' "start-up (up-to-date check)" "curl ms" "check ms" "ratio"
printf '%-34s %10.1f %10.1f %8s\n' "whole process, median of $rounds" \
    "$(awk -v s="$ct" 'BEGIN{print s*1000}')" "$(awk -v s="$zt" 'BEGIN{print s*1000}')" \
    "$(bench_ratio "$zt" "$ct")"
