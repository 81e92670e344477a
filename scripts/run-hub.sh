#!/usr/bin/env bash
# Installs what is needed, builds Quorvane Hub and runs it in the foreground (Ctrl+C quits it
# cleanly). Without a display it runs under xvfb-run, since its status item needs one.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$build"

hub="$build/hub/quorvane_hub"
if [[ ! -x "$hub" ]]; then
    echo "Quorvane Hub was not built: $hub is missing" >&2
    exit 1
fi

if [[ -z "${DISPLAY:-}" ]]; then
    exec xvfb-run -a "$hub" "$@"
fi
exec "$hub" "$@"
