#!/usr/bin/env bash
# Installs what is needed, builds Quorvane Hub with optimisation (Release, in build-release,
# apart from the tests' Debug build) and runs it in the foreground; Ctrl+C quits it cleanly
# and leaves -1 in the port file. Without a display it starts a virtual display of its own in
# a separate session, so Ctrl+C reaches only the hub, and stops it after the hub has quit.
#
# QUORVANE_HUB=<executable> runs that hub instead of building one (the run command's own test
# uses it).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)

if [[ -n "${QUORVANE_HUB:-}" ]]; then
    hub=$QUORVANE_HUB
else
    build="$root/build-release"
    "$root/scripts/install-deps.sh"
    BUILD_TYPE=Release "$root/scripts/build.sh" "$build" quorvane_hub
    hub="$build/hub/quorvane_hub"
fi

if [[ ! -x "$hub" ]]; then
    echo "Quorvane Hub was not built: $hub is missing" >&2
    exit 1
fi

exec "$root/scripts/with-display.sh" --own-session --if-none "$hub" "$@"
