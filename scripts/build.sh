#!/usr/bin/env bash
# Configures and builds everything into build/ (or the folder given as $1).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
type=${BUILD_TYPE:-Debug}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type"
cmake --build "$build" -j "$(nproc)"
