#!/usr/bin/env bash
# Every benchmark in one run; each prints its table. Not part of the test command.
#   bench/run.sh [--quick]
# Builds an optimised tree (RelWithDebInfo) in build/bench (the programs, the tray floor, the responsiveness
# probe, bench_ini) and runs: download vs curl (10 and 200 MB), command-line start-up vs
# curl, check scaling (100 to 10,000 lists), the tray program's start-up and idle memory
# under Xvfb vs the Qt floor, the loop's longest gap during a 200 MB download, and the
# settings-file lookups. --quick: fewer rounds (a smoke run, not figures to record).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
quick=0
[[ "${1:-}" == "--quick" ]] && quick=1

for tool in /usr/bin/time /usr/sbin/nginx curl wget python3 Xvfb trayer xdotool; do
    command -v "$tool" >/dev/null || missing+=" $tool"
done
if [[ -n "${missing:-}" ]]; then
    echo "missing:${missing} (scripts/deps.sh time nginx-light curl wget python3 xvfb trayer xdotool)" >&2
    exit 2
fi

build=$top/build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZR_BUILD_QT=ON \
    -DZR_BUILD_TESTS=OFF -DZR_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target zodaraziz zodaraziz-cli bench_tray_floor \
    bench_responsiveness bench_ini
cli=$build/src/zodaraziz-cli

echo "# Benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "# $(uname -srm); $(nproc) cores, $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)"
echo "# load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
if [[ $quick -eq 1 ]]; then r_dl=1; r_start=5; r_scale=1; r_tray=1; r_resp=1; else
    r_dl=6; r_start=30; r_scale=3; r_tray=5; r_resp=3; fi

echo; echo "## Download: a check vs curl -o and wget -O of the same file"
bench/bench_download.sh --cli "$cli" --rounds "$r_dl"
echo; echo "## Command-line start-up"
bench/bench_startup.sh "$cli" "$r_start"
echo; echo "## Check scaling"
bench/bench_scaling.sh "$cli" "$r_scale"
echo; echo "## Tray program start-up and idle memory"
bench/bench_tray.sh "$build/src/zodaraziz" "$build/bench/bench_tray_floor" \
    "$top/resources/app-icon-32.png" "$r_tray"
echo; echo "## Responsiveness during a 200 MB download"
bench/bench_responsiveness.sh "$build/bench/bench_responsiveness" "$r_resp" 200
echo; echo "## Settings-file lookups"
"$build/bench/bench_ini" --benchmark_min_time=0.2 2>/dev/null
