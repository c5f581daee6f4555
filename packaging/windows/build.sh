#!/usr/bin/env bash
# Builds what a Windows user downloads from the windows preset's build: the portable zip
# (both programs; their data goes beside them) and the per-user installer (makensis).
#
# Usage: build.sh BUILD_DIR OUT_DIR [VERSION]
#   BUILD_DIR  the windows build folder (build/windows): src/zodaraziz.exe, src/zodaraziz-cli.exe
#   OUT_DIR    where zodaraziz-VERSION-windows-x86_64.zip and -setup.exe are written
set -euo pipefail
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
version=${3:-1.1.0.0}
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)

for program in zodaraziz.exe zodaraziz-cli.exe; do
    [ -f "$build/src/$program" ] || { echo "missing $build/src/$program" >&2; exit 1; }
done

stage=$(mktemp -d "${TMPDIR:-/tmp}/zodaraziz-package.XXXXXX")
trap 'rm -rf "$stage"' EXIT
folder="$stage/Zu Rodidaziz Uzovavu"
mkdir -p "$folder"
cp "$build/src/zodaraziz.exe" "$build/src/zodaraziz-cli.exe" "$folder/"
zip="$out/zodaraziz-$version-windows-x86_64.zip"
rm -f "$zip"
(cd "$stage" && zip -q -X -r "$zip" "Zu Rodidaziz Uzovavu")
echo "$zip"

setup="$out/zodaraziz-$version-windows-x86_64-setup.exe"
makensis -V2 -DVERSION="$version" -DBUILD_DIR="$build/src" -DSOURCE_DIR="$source" \
    -DOUT_FILE="$setup" "$here/zodaraziz.nsi"
echo "$setup"
