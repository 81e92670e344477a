#!/bin/sh
# Makes the README's pictures of the tray (the popup in the light and the dark appearance, and
# the popup with its More window) and writes them into docs/. The hub's application object
# runs with its real status item and windows on a virtual display (Xvfb), with three simulated
# MIDI inputs and two products installed in a temporary HOME; each window's own image is saved.
#
# Usage: scripts/make-tray-screenshots.sh [build folder]   (default: build)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}

cmake --build "$build" -j3 --target tray_screenshots quorvane_test_tray_host
QUORVANE_SCREENSHOT_DIR="$root/docs" xvfb-run -a "$build/tests/tray/tray_screenshots" --gtest_filter='TrayScreenshots.*'
ls -l "$root"/docs/tray-*.png
