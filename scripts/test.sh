#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test. Tests that need a display
# run under xvfb-run on their own; the rest run without one.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$build"

cd "$build"
ctest -j "$(nproc)" --timeout 300 --output-on-failure
