#!/usr/bin/env bash
# Usage: demo/make-www.sh WEBROOT HOST:PORT RELEASE(1|2)
# Writes WEBROOT/blocklists/versions.zusf for the release, with the sha256= of every blocklist
# file it generates, and signs it with the demo key (versions.zusf.minisig), as an operator
# signs each release with minisign and a key of their own.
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
# Each section gets the SHA-256 of its file after its url line.
(cd "$root/blocklists/files" && sha256sum -- *) > "$root/blocklists/sha256.tmp"
sed "s/@HOST@/$host/g" "$here/versions-$release.zusf" | awk -v sums="$root/blocklists/sha256.tmp" '
    BEGIN { while ((getline line < sums) > 0) { split(line, f, "  "); hash[f[2]] = f[1] } }
    /^\[.*\]$/ { name = substr($0, 2, length($0) - 2) }
    { print }
    /^url=/ && (name in hash) { print "sha256=" hash[name] }
' > "$root/blocklists/versions.zusf.tmp"
rm "$root/blocklists/sha256.tmp"
# The demo key has no password (-W when it was made); a real key should have one.
minisign -S -s "$here/demo-key-NOT-SECRET.sec" -m "$root/blocklists/versions.zusf.tmp" \
    -x "$root/blocklists/versions.zusf.minisig.tmp" -t "demo release $release" >/dev/null
mv "$root/blocklists/versions.zusf.tmp" "$root/blocklists/versions.zusf"
mv "$root/blocklists/versions.zusf.minisig.tmp" "$root/blocklists/versions.zusf.minisig"
