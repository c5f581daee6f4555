#!/usr/bin/env bash
# Usage: demo/make-www.sh WEBROOT HOST:PORT RELEASE(1|2)
# Writes WEBROOT/blocklists/versions.zusf for the release and generates the blocklist files.
set -euo pipefail
root=$1 host=$2 release=$3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$root/blocklists/files"
gen() {  # name lines seed: a blocklist of "description:first-last" ranges
    local name=$1 lines=$2 seed=$3
    awk -v n="$lines" -v s="$seed" -v name="$name" 'BEGIN {
        srand(s);
        for (i = 0; i < n; i++) {
            a = int(rand()*223)+1; b = int(rand()*256); c = int(rand()*256);
            printf "%s entry %d:%d.%d.%d.0-%d.%d.%d.255\n", name, i, a, b, c, a, b, c;
        }
    }' > "$root/blocklists/files/$name.tmp"
    mv "$root/blocklists/files/$name.tmp" "$root/blocklists/files/$name"
}
gen ads $((200 + release)) "1$release"
gen malware $((1500 + release)) "2$release"
gen spyware 40 3
gen level1 120000 4          # about 5 MB
gen p2p $((9000 + release)) "5$release"
gen bogon 16 6
sed "s/@HOST@/$host/g" "$here/versions-$release.zusf" > "$root/blocklists/versions.zusf.tmp"
mv "$root/blocklists/versions.zusf.tmp" "$root/blocklists/versions.zusf"
