#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and runs the tests.
#   scripts/test.sh          build the default preset and run every test
#   scripts/test.sh --full   also build and run the asan and tsan suites, build the
#                            libFuzzer targets with clang (preset fuzz) and fuzz each for
#                            30,000 inputs from a fixed seed, and cross-build for 64-bit
#                            Windows (preset windows) and run its suites under Wine
# The plain runs leave out the label fuzz (the fuzzing runs); the fuzz targets' seed and
# regression inputs run in every build as ordinary tests.
set -euo pipefail
cd "$(dirname "$0")/.."

full=0
for a in "$@"; do
    case "$a" in
        --full) full=1 ;;
        *) echo "usage: $0 [--full]" >&2; exit 2 ;;
    esac
done

pkgs=(cmake ninja-build g++ pkg-config qt6-base-dev libcurl4-openssl-dev libssl-dev
      libsodium-dev libgtest-dev libgmock-dev libbenchmark-dev nginx-light curl openssl
      minisign xvfb trayer openbox xdotool imagemagick x11-utils libx11-dev xauth
      # the Debian package's checkers
      lintian desktop-file-utils appstream systemd
      # the StatusNotifierItem desktop (Xfce's panel, dunst) and Wayland (Weston, Qt's
      # Wayland platform); Tahoma, the font the windows are laid out for
      xfce4-panel dunst dbus-x11 weston qt6-wayland fonts-wine)
# The Windows build: MinGW-w64 (posix threads), GoogleTest's sources for the cross
# compiler, Wine to run the test programs, NSIS for the installer.
[ $full -eq 1 ] && pkgs+=(clang libclang-rt-14-dev g++-mingw-w64-x86-64-posix wine64 googletest nsis)
scripts/deps.sh "${pkgs[@]}"

jobs=$(nproc)
run_preset() {
    local preset=$1
    echo "=== preset $preset ==="
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j "$jobs"
    [ "$preset" = windows ] && make_wine_prefix
    ctest --preset "$preset" -j "$jobs" --timeout 900 ${2:-}
}

# Makes the Wine prefix of the Windows build once, before the tests. Otherwise the first
# test programs (ctest lists each program's tests by running it) make it side by side, and
# the services Wine starts for a new prefix inherit the output of the program that started
# them and keep it open: ctest waits for that output to end until its time is up. Here
# their output goes nowhere.
make_wine_prefix() {
    build/windows/wine-run.sh cmd /c exit </dev/null >/dev/null 2>&1
}

run_preset default "-LE fuzz"
if [ $full -eq 1 ]; then
    run_preset asan "-LE e2e|fuzz"
    run_preset tsan "-LE e2e|fuzz"
    run_preset fuzz "-L fuzz"
    # Under Wine, in a prefix of the build folder (build/windows/wineprefix) with one Wine
    # server kept for the session; ended afterwards, and only that prefix's.
    export WINEPREFIX="$PWD/build/windows/wineprefix" WINEDEBUG=-all
    run_preset windows
    wineserver -k 2>/dev/null || true
fi
echo "All tests passed."
