#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given as $1): everything, or only the
# targets named after the folder. BUILD_TYPE chooses the configuration (Debug by default);
# further CMake settings may come in CMAKE_ARGS.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
shift || true
type=${BUILD_TYPE:-Debug}

targets=()
for target in "$@"; do
    targets+=(--target "$target")
done

# shellcheck disable=SC2086
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" ${CMAKE_ARGS:-}
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
