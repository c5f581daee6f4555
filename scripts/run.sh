#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds, starts the demo update server and the program.
# With a display: the tray program. Without one: a check and the status on the command line.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

# qt6-wayland: a native Wayland client; fonts-wine: Tahoma, the windows' font; minisign:
# the demo server signs its releases.
scripts/deps.sh cmake ninja-build g++ pkg-config qt6-base-dev libcurl4-openssl-dev \
    libssl-dev libsodium-dev libgtest-dev libgmock-dev libbenchmark-dev nginx-light curl \
    openssl minisign qt6-wayland fonts-wine

cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target zodaraziz-cli $( [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && echo zodaraziz )

port=8471   # the port of the default build setting ZR_UPDATE_HOST=127.0.0.1:8471
demo=$top/build/demo
mkdir -p "$demo/app"
demo/make-www.sh "$demo/www" "127.0.0.1:$port" 1
server_pid=$(demo/server.sh "$demo/www" "$port" "$demo/server")
trap 'kill "$server_pid" 2>/dev/null || true' EXIT
echo "Demo update server on http://127.0.0.1:$port (nginx, PID $server_pid)"

# The program keeps its data beside its executable: run copies in the demo folder.
cp build/default/src/zodaraziz-cli "$demo/app/"
[ -f build/default/src/zodaraziz ] && cp build/default/src/zodaraziz "$demo/app/"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "Starting the tray program from $demo/app (double-click its tray icon)."
    echo "To publish the next release on the demo server meanwhile:"
    echo "    demo/make-www.sh $demo/www 127.0.0.1:$port 2"
    "$demo/app/zodaraziz"
else
    cli="$demo/app/zodaraziz-cli"
    # The demo server signs its releases with the demo key, which the default build trusts:
    # every check verifies the manifest.
    echo "No display: using the command-line tool $cli"
    echo; echo "\$ zodaraziz-cli check   # first check: brings the manifest"
    "$cli" check || true
    echo; echo "\$ zodaraziz-cli select --all"
    "$cli" select --all
    echo; echo "\$ zodaraziz-cli check   # fetches the selected blocklists"
    "$cli" check || true
    echo; echo "\$ zodaraziz-cli status"
    "$cli" status
    echo; echo "The server publishes its next release (newer builds, one added, one removed)."
    demo/make-www.sh "$demo/www" "127.0.0.1:$port" 2
    echo; echo "\$ zodaraziz-cli check"
    "$cli" check || true
    echo; echo "\$ zodaraziz-cli status"
    "$cli" status
    echo
    echo "The desktop program is build/default/src/zodaraziz; start this script from a"
    echo "desktop session (DISPLAY or WAYLAND_DISPLAY set) to use it."
fi
