#!/usr/bin/env bash
# Builds Quorvane Installer and runs it "--headless" into a fresh sandbox root (the stand-in
# for a Windows machine, see platform/windows/README.md), as administrator, then lists what it
# installed. The sandbox root is kept and printed; pass a folder as $1 to use that one instead
# (it must not exist yet).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Debug}" >/dev/null
cmake --build "$build" --target quorvane_installer -j "$(nproc)"

installer="$build/installer/app/quorvane_installer"
sandbox=${1:-$(mktemp -d /tmp/quorvane-windows.XXXXXX)}
if [[ -e "$sandbox/C" ]]; then
    echo "$sandbox is not a fresh sandbox root" >&2
    exit 1
fi
mkdir -p "$sandbox"

set +e
QUORVANE_WINDOWS_ROOT="$sandbox" QUORVANE_WINDOWS_ADMIN=1 "$installer" --headless
status=$?
set -e

echo
echo "Exit code: $status (0 installed, 9 installed with errors, 1 no administrator rights)"
echo "Sandbox root: $sandbox (drive C: is $sandbox/C)"
echo
echo "Files and links on C: (the empty machine's folders left out):"
(cd "$sandbox/C" && find . \( -type f -o -type l \) -printf '  C:/%P\n' | sort)
echo
for hive in HKLM HKCU; do
    file="$sandbox/registry/$hive.json"
    if [[ -f "$file" ]]; then
        echo "Registry $hive ($file):"
        sed 's/^/  /' "$file"
        echo
    fi
done
exit "$status"
