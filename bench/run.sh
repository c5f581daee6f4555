#!/usr/bin/env bash
# Every benchmark in one run; each prints its table. Not part of the test command.
#   bench/run.sh [--quick]
# Builds an optimised tree (RelWithDebInfo) in build/bench (the programs, the tray floor, the responsiveness
# probe, bench_ini) and runs: download vs curl and wget (10 and 200 MB) and the flush of a
# fresh 200 MB file alone, command-line start-up vs curl (three runs), check scaling (100 to
# 10,000 lists both ways, 20,000 to 100,000 with none outdated), the tray program's start-up
# and idle memory under Xvfb vs the Qt floor, the loop's longest gap during a 200 MB
# download, and the settings-file lookups. Every table is preceded by the load average at
# its start. --quick: fewer rounds and no large sizes (a smoke run, not figures to record).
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
if [[ $quick -eq 1 ]]; then r_dl=1; r_start=5; runs_start=1; r_scale=1; large=""; r_tray=1; r_resp=1
else r_dl=6; r_start=30; runs_start=3; r_scale=3; large="20000 40000 100000"; r_tray=10; r_resp=3; fi

# A table's heading, with the load average at the moment it starts.
section() { echo; echo "## $1"; echo "(load average at the start: $(cut -d' ' -f1-3 /proc/loadavg))"; }

section "Download: a check vs curl -o and wget -O of the same file"
bench/bench_download.sh --cli "$cli" --rounds "$r_dl"
section "Download with and without sha256= in the manifest"
bench/bench_checksum.sh --cli "$cli" --rounds "$r_dl" $( [[ $quick -eq 1 ]] && echo "--size 10")
section "Flush of a freshly written 200 MB file, alone"
bench/bench_flush.sh 200 "$r_dl"
section "Command-line start-up"
for run in $(seq "$runs_start"); do
    echo "run $run:"
    bench/bench_startup.sh "$cli" "$r_start"
done
section "Check scaling"
bench/bench_scaling.sh "$cli" "$r_scale" "100 1000 10000" "$large"
section "Tray program start-up and idle memory"
bench/bench_tray.sh "$build/src/zodaraziz" "$build/bench/bench_tray_floor" \
    "$top/resources/app-icon-32.png" "$r_tray"
section "Responsiveness during a 200 MB download"
bench/bench_responsiveness.sh "$build/bench/bench_responsiveness" "$r_resp" 200
section "Settings-file lookups"
"$build/bench/bench_ini" --benchmark_min_time=0.2 2>/dev/null
