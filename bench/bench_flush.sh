#!/usr/bin/env bash
# The flush to disk of a freshly written file, alone: what a check adds over curl and wget
# for each blocklist, which it flushes before renaming it into place. Writes SIZE MB of
# random bytes (not flushed), then times `sync --data FILE` (fdatasync) with the shell's
# clock; median of ROUNDS.
#   bench/bench_flush.sh [SIZE_MB] [ROUNDS]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mb=${1:-200}
rounds=${2:-6}
source "$here/lib.sh"

file="$bench_work/flushed"
: >"$bench_work/times"
for _ in $(seq "$rounds"); do
    rm -f "$file"
    sync
    head -c "$((mb * 1024 * 1024))" /dev/urandom >"$file"
    start=$EPOCHREALTIME
    sync --data "$file"
    end=$EPOCHREALTIME
    bench_elapsed "$start" "$end" >>"$bench_work/times"
done
printf '%-28s %10s\n' "flush of a fresh file" "s"
printf '%-28s %10s\n' "${mb} MB, median of $rounds" "$(bench_median <"$bench_work/times")"
