#!/usr/bin/env bash
# The Debian package as Debian's own checkers see it.
#
# Usage: check_package.sh BUILD
# Builds the package from the build folder (cpack -G DEB) and runs on it: lintian (no
# error, no warning), desktop-file-validate on its menu entry, appstreamcli on its
# metadata, systemd-analyze verify and security (exposure at most 2.0) on its units.
set -euo pipefail
build=$1

for tool in cpack dpkg-deb lintian desktop-file-validate appstreamcli systemd-analyze; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zodaraziz-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(ls "$work"/out/zodaraziz_*.deb)
echo "package: $deb"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

status=0
echo "--- lintian"
# Run as root here: lintian refuses that without the option.
lintian --allow-root --fail-on error,warning --display-info "$deb" || status=1

root=$work/root
dpkg-deb --extract "$deb" "$root"
echo "--- desktop-file-validate"
out=$(desktop-file-validate "$root/usr/share/applications/zodaraziz.desktop" 2>&1) || status=1
[ -z "$out" ] || { echo "$out"; status=1; }
echo "--- appstreamcli"
appstreamcli validate --no-net --explain "$root"/usr/share/metainfo/*.metainfo.xml || status=1
echo "--- systemd-analyze"
units=("$root"/lib/systemd/system/zodaraziz-check.service "$root"/lib/systemd/system/zodaraziz-check.timer)
grep -q '^ExecStart=/usr/bin/zodaraziz-cli --dir /var/lib/zodaraziz check --wait$' "${units[0]}" ||
    { echo "the service does not run the installed program"; status=1; }
# verify wants the program the unit starts on this machine: copies that start the
# package's program where it was unpacked.
mkdir -p "$work/units"
for unit in "${units[@]}"; do
    sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" "$unit" >"$work/units/${unit##*/}"
done
out=$(systemd-analyze verify --man=no "$work"/units/* 2>&1) || status=1
[ -z "$out" ] || { echo "$out"; status=1; }
systemd-analyze security --offline=yes --threshold=20 "${units[0]}" | tail -3 || status=1
for program in zodaraziz zodaraziz-cli; do
    "$root/usr/bin/$program" --version | grep -qx "$program [0-9.]*" ||
        { echo "$program --version"; status=1; }
done

echo "--- cmake --install puts the package's files in place"
DESTDIR=$work/installed cmake --install "$build" --prefix /usr >/dev/null
listFiles() { (cd "$1" && find . -type f -o -type l | sort); }
if ! diff <(listFiles "$root") <(listFiles "$work/installed"); then
    echo "cmake --install and the package differ (< package, > install)"
    status=1
fi

[ "$status" -eq 0 ] && echo "package checked: clean"
exit "$status"
