#!/usr/bin/env bash
# Checks the run command as a user meets it in a terminal without a display: starts
# scripts/run-hub.sh with the given hub in a process group of its own, waits until the hub
# publishes its port, then sends SIGINT to the whole group, as Ctrl+C in a terminal does.
# The hub must quit cleanly (status 0), leave -1 in its port file, report no X connection
# lost and no leak, and the virtual display must be gone afterwards. The hub's single-instance
# lock is the check's own where the machine allows it (with-own-app-lock.sh), so a hub running
# elsewhere on the machine does not keep this one out; where it cannot be, such a hub makes the
# check fail at once, naming it.
#
#   check-run-hub.sh <hub executable>
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
hub=${1:?"usage: $0 <hub executable>"}

home=$(mktemp -d)
runner=""
display=""
cleanUp() {
    if [[ -n "$runner" ]] && kill -0 "$runner" 2>/dev/null; then
        kill -KILL -- "-$runner" 2>/dev/null || true
    fi
    # The display lives in a session of its own: a failed check must not leave it behind.
    if [[ -n "$display" ]]; then
        kill "$display" 2>/dev/null || true
    fi
    rm -rf "$home"
}
trap cleanUp EXIT

portFile="$home/.config/Quorvane/Quorvane Hub/ipcserver"
log="$home/run-hub.log"

fail() {
    echo "FAILED: $*" >&2
    [[ -f "$log" ]] && sed 's/^/    run-hub: /' "$log" >&2
    exit 1
}

# The port file is a small XML document: <PortSetting CurrentPort="..."/>.
currentPort() {
    sed -n 's/.*CurrentPort="\([^"]*\)".*/\1/p' "$portFile" 2>/dev/null | head -n1
}

publishedPort() {
    local port
    port=$(currentPort)
    if [[ "$port" =~ ^[0-9]+$ && "$port" -gt 0 ]]; then echo "$port"; fi
}

# With the machine's lock, a hub of another run may take it just before ours starts: ours then
# ends at once and is started again, and the next start says who holds the lock.
deadline=$((SECONDS + 90))
mkdir "$home/app-locks"
while :; do
    rm -f "$portFile"
    # setsid: the run command leads a process group of its own, as a terminal's foreground job.
    setsid env -u DISPLAY HOME="$home" QUORVANE_HUB="$hub" \
        bash "$root/scripts/with-own-app-lock.sh" "$home/app-locks" "Quorvane Hub" \
        bash "$root/scripts/run-hub.sh" >"$log" 2>&1 </dev/null &
    runner=$!

    while kill -0 "$runner" 2>/dev/null && [[ -z "$(publishedPort)" ]] && ((SECONDS < deadline)); do
        [[ -z "$display" ]] && display=$(pgrep -P "$runner" -x Xvfb || true)
        sleep 0.1
    done

    [[ -n "$(publishedPort)" ]] && break
    kill -0 "$runner" 2>/dev/null && fail "the hub published no port"
    status=0
    wait "$runner" 2>/dev/null || status=$?
    [[ $status -eq 75 ]] && fail "the hub could not have a lock of its own"
    display=""
    ((SECONDS < deadline)) || fail "the hub did not start"
    sleep 0.5
done

[[ -n "$display" ]] || display=$(pgrep -P "$runner" -x Xvfb || true)
[[ -n "$display" ]] || fail "run-hub.sh started no virtual display"

kill -INT -- "-$runner"

status=0
for _ in $(seq 1 300); do
    kill -0 "$runner" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$runner" 2>/dev/null && fail "the hub did not quit within 30 s of Ctrl+C"
wait "$runner" || status=$?
runner=""

[[ $status -eq 0 ]] || fail "the run command ended with status $status"
[[ "$(currentPort)" == "-1" ]] || fail "the port file names port '$(currentPort)', not -1"
grep -qi "X server" "$log" && fail "the hub lost its X connection"
grep -qi "leaked objects" "$log" && fail "the hub reported leaks"
kill -0 "$display" 2>/dev/null && fail "the virtual display (Xvfb $display) is still running"
display=""

echo "run-hub.sh: Ctrl+C quit the hub cleanly; the port file reads -1"
