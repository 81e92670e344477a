#!/bin/sh
# Draws the installer's welcome, install and result pages under Xvfb and saves them in docs/
# (installer-welcome.png, installer-install.png, installer-result.png) for the README.
#
# Usage: scripts/make-installer-screenshots.sh [build folder]   (default: build)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case "$build" in
    /*) ;;
    *) build="$root/$build" ;;
esac

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug
fi
cmake --build "$build" --target installer_pages_screenshots

mkdir -p "$root/docs"
xvfb-run -a "$build/tests/installer_pages/installer_pages_screenshots" "$root/docs"
