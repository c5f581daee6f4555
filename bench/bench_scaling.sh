#!/usr/bin/env bash
# Check scaling: `zodaraziz-cli check` with manifests of 100, 1,000 and 10,000 blocklists,
# all selected: first none outdated (every file present, same builds), then all outdated
# with one-byte files on the server (an empty answer is a failed download). The time per blocklist must stay flat. LARGE_SIZES run
# the none-outdated case only (all outdated, 100,000 lists would fetch for a quarter of an
# hour per round).
#   bench/bench_scaling.sh CLI [ROUNDS] [SIZES] [LARGE_SIZES]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cli=$1
rounds=${2:-3}
sizes=${3:-"100 1000 10000"}
large=${4:-""}
source "$here/lib.sh"

www="$bench_work/www"
mkdir -p "$www/blocklists" "$www/files"
chmod -R a+rX "$www"
bench_start_nginx "$www"

printf '%-8s %-14s %10s %14s\n' "lists" "case" "total s" "us per list"
for n in $sizes $large; do
    cases="none-outdated all-outdated"
    [[ " $large " == *" $n "* ]] && cases="none-outdated"
    app="$bench_work/app"
    python3 - "$n" "$bench_port" "$www" "$bench_work" <<'PY'
import os, sys
n, port, www, work = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
names = ["list-%05d" % i for i in range(n)]
remote = "".join("[%s]\r\nversion=2\r\nurl=http://127.0.0.1:%s/files/%s\r\n" % (m, port, m) for m in names)
same = "".join("[%s]\r\nversion=2\r\n" % m for m in names)
old = "".join("[%s]\r\nversion=1\r\n" % m for m in names)
open(os.path.join(www, "blocklists", "versions.zusf"), "w", newline="").write(remote)
open(os.path.join(work, "same.zusf"), "w", newline="").write(same)
open(os.path.join(work, "old.zusf"), "w", newline="").write(old)
open(os.path.join(work, "settings.dat"), "w", newline="").write(
    "[security]\r\n" + "".join("%s=1\r\n" % m for m in names))
for m in names:
    open(os.path.join(www, "files", m), "w").write("x")
PY
    bench_sign "$www/blocklists/versions.zusf"
    for case in $cases; do
        : >"$bench_work/times"
        for _ in $(seq "$rounds"); do
            rm -rf "$app"; mkdir -p "$app/blocklists"
            cp "$bench_work/settings.dat" "$app/settings.dat"
            if [[ $case == none-outdated ]]; then
                cp "$bench_work/same.zusf" "$app/versions.zusf"
                (cd "$app/blocklists" && python3 -c "
import sys
for i in range(int(sys.argv[1])): open('list-%05d' % i, 'w').write('x')" "$n")
            else
                cp "$bench_work/old.zusf" "$app/versions.zusf"
            fi
            bench_time "$cli" --dir "$app" check --server "127.0.0.1:$bench_port" >>"$bench_work/times"
            if [[ $case == all-outdated ]]; then
                got=$(find "$app/blocklists" -type f | wc -l)
                [[ $got -eq $n ]] || { echo "only $got of $n lists fetched" >&2; cat "$bench_work/stderr" >&2; exit 1; }
            fi
        done
        t="$(bench_median <"$bench_work/times")"
        printf '%-8s %-14s %10.3f %14.1f\n' "$n" "$case" "$t" "$(awk -v t="$t" -v n="$n" 'BEGIN{print t*1e6/n}')"
    done
    find "$www/files" -type f -delete
done
echo "(median of $rounds rounds; whole process, every list selected)"
