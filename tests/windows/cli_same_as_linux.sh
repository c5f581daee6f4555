#!/usr/bin/env bash
# The Windows command line under Wine and the Linux one, each on a folder of its own, against
# one demo server (nginx on 127.0.0.1, signed releases): the same steps give the same exit
# statuses, the same output and the same files. Only the last-update stamp (in settings.dat
# and in the status) may differ: it is written in each system's date and time format.
#   cli_same_as_linux.sh WINE_RUN WINDOWS_CLI LINUX_CLI SOURCE_DIR PORT
set -euo pipefail
wineRun=$1 windowsCli=$2 linuxCli=$3 source=$4 port=$5

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x "$linuxCli" ] || skip "no Linux build of the command line at $linuxCli (build the default preset)"
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || skip "nginx is not installed"
command -v minisign >/dev/null || skip "minisign is not installed"

work=$(mktemp -d "${TMPDIR:-/tmp}/zr-cli-windows.XXXXXX")
chmod 755 "$work"
serverPid=
cleanup() {
    [ -z "$serverPid" ] || kill "$serverPid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$source/demo/make-www.sh" "$work/www" "127.0.0.1:$port" 1
serverPid=$("$source/demo/server.sh" "$work/www" "$port" "$work/nginx")
mkdir -p "$work/linux" "$work/windows"

# step NAME ARGS...: the same command on both systems; their statuses and outputs compared.
step() {
    local name=$1
    shift
    local linuxStatus=0 windowsStatus=0
    "$linuxCli" --dir "$work/linux" "$@" >"$work/$name.linux.out" 2>"$work/$name.linux.err" ||
        linuxStatus=$?
    "$wineRun" "$windowsCli" --dir "Z:$work/windows" "$@" >"$work/$name.windows.out" \
        2>"$work/$name.windows.err" || windowsStatus=$?
    echo "--- $name: $* (Linux $linuxStatus, Windows $windowsStatus)"
    cat "$work/$name.linux.out"
    [ "$linuxStatus" -eq "$windowsStatus" ] || fail "$name: exit status $linuxStatus on Linux, $windowsStatus on Windows"
    # The last-update stamp is written in each system's date and time format.
    diff <(grep -v '^Last update: ' "$work/$name.linux.out") \
        <(grep -v '^Last update: ' "$work/$name.windows.out") || fail "$name: stdout differs"
    grep -q '^Last update: ' "$work/$name.windows.out" ||
        ! grep -q '^Last update: ' "$work/$name.linux.out" || fail "$name: no last-update line"
    diff "$work/$name.linux.err" "$work/$name.windows.err" || fail "$name: stderr differs"
}

# sameFiles: blocklists, manifests and their signatures byte for byte; settings.dat
# without its last-update stamp.
sameFiles() {
    diff -r "$work/linux/blocklists" "$work/windows/blocklists" || fail "the blocklists differ"
    local file
    for file in versions.zusf versions.zusf.minisig; do
        cmp "$work/linux/$file" "$work/windows/$file" || fail "$file differs"
    done
    diff <(grep -av '^last update=' "$work/linux/settings.dat") \
        <(grep -av '^last update=' "$work/windows/settings.dat") || fail "settings.dat differs"
}

step first-check check --server "127.0.0.1:$port"
step select select ads level1 malware
step second-check check --server "127.0.0.1:$port"
step status status
sameFiles
"$source/demo/make-www.sh" "$work/www" "127.0.0.1:$port" 2
step next-release check --server "127.0.0.1:$port"
step status-after status
sameFiles
echo "PASS: the same statuses, output and files on both systems"
