#!/usr/bin/env bash
# The program installed into a prefix that only the administrator may write, used by an
# ordinary user, and the system service's command line on a state folder.
#
# Usage: installed_as_user.sh BUILD SOURCE PORT
# Installs the build (cmake --install) into a root-owned, read-only prefix, starts nginx
# with the demo update server on 127.0.0.1:PORT, and runs the installed zodaraziz-cli as
# the user nobody with a private HOME: its files must land in that user's data folder and
# nothing under the prefix may change. Then, as the service does it, the administrator
# chooses a blocklist in a state folder and the check runs there as an unprivileged user.
set -euo pipefail
build=$1 source=$2 port=$3

[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root to act as another user"; exit 77; }
for tool in setpriv nginx; do
    command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] ||
        { echo "SKIP: $tool is not installed"; exit 77; }
done
id nobody >/dev/null 2>&1 || { echo "SKIP: no user nobody"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zodaraziz-installed.XXXXXX")
chmod 755 "$work"
serverPid=
cleanup() {
    [ -n "$serverPid" ] && kill "$serverPid" 2>/dev/null
    wait 2>/dev/null || true
    chmod -R u+w "$work" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
chmod -R a-w "$prefix"
find "$prefix" -printf '%p %s %T@\n' | sort >"$work/prefix-before"

"$source/demo/make-www.sh" "$work/www" "127.0.0.1:$port" 1
serverPid=$("$source/demo/server.sh" "$work/www" "$port" "$work/nginx")

home=$work/home
mkdir -p "$home" "$work/state"
chown nobody "$home" "$work/state"
asUser() {
    (cd "$home" && setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
        env -i PATH=/usr/bin:/bin HOME="$home" "$@")
}
cli=$prefix/bin/zodaraziz-cli
server=(--server "127.0.0.1:$port")

echo "--- an ordinary user"
data=$home/.local/share/zodaraziz
[ "$(asUser "$cli" where)" = "$data/" ] || fail "where: $(asUser "$cli" where)"
asUser "$cli" check "${server[@]}" || fail "the first check ended with $?"
[ -f "$data/versions.zusf" ] || fail "no local manifest in $data"
asUser "$cli" select ads spyware || fail "select ended with $?"
asUser "$cli" check "${server[@]}" || fail "the second check ended with $?"
for name in ads spyware; do
    cmp "$data/blocklists/$name" "$work/www/blocklists/files/$name" || fail "$name differs"
done
[ "$(stat -c %U "$data/settings.dat")" = nobody ] || fail "settings.dat is not the user's"
find "$prefix" -printf '%p %s %T@\n' | sort >"$work/prefix-after"
diff "$work/prefix-before" "$work/prefix-after" || fail "the prefix changed"

echo "--- the service's command line"
state=$work/state
asUser "$cli" --dir "$state" check --wait "${server[@]}" || fail "the service's first check ended with $?"
# The administrator chooses as root; the files the service writes stay the service's.
"$cli" --dir "$state" select ads || fail "the administrator's select ended with $?"
[ "$(stat -c %U "$state/settings.dat")" = nobody ] || fail "select took settings.dat from the service"
asUser "$cli" --dir "$state" check --wait "${server[@]}" || fail "the service's check ended with $?"
cmp "$state/blocklists/ads" "$work/www/blocklists/files/ads" || fail "ads differs in the state folder"
[ -e "$state/blocklists/spyware" ] && fail "an unselected blocklist was fetched"
echo "installed program checked"
