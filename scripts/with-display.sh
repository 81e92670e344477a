#!/usr/bin/env bash
# Runs a command with a virtual display of its own: starts Xvfb, which picks a free display
# number itself (-displayfd, so two of these never race for one), points DISPLAY at it, runs
# the command in the foreground and stops Xvfb once the command has ended. Exits with the
# command's status.
#
#   with-display.sh [--own-session] [--if-none] command [arguments...]
#
# --own-session starts Xvfb in a session of its own, so that Ctrl+C in the terminal reaches
# only the command, never the display under it. --if-none runs the command as it is when
# DISPLAY is already set.
set -euo pipefail

ownSession=0
ifNone=0
while [[ $# -gt 0 ]]; do
    case "$1" in
        --own-session) ownSession=1; shift ;;
        --if-none) ifNone=1; shift ;;
        *) break ;;
    esac
done

if [[ $# -eq 0 ]]; then
    echo "usage: $0 [--own-session] [--if-none] command [arguments...]" >&2
    exit 2
fi

if [[ $ifNone -eq 1 && -n "${DISPLAY:-}" ]]; then
    exec "$@"
fi

work=$(mktemp -d)
xvfb=""

stopDisplay() {
    if [[ -n "$xvfb" ]]; then
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap stopDisplay EXIT

xvfbCommand=(Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp)
if [[ $ownSession -eq 1 ]]; then
    # A background job of a script is no group leader, so setsid runs Xvfb itself (no fork)
    # and $! is the server's own process id.
    setsid "${xvfbCommand[@]}" 3>"$work/display" 2>"$work/xvfb.log" </dev/null &
else
    "${xvfbCommand[@]}" 3>"$work/display" 2>"$work/xvfb.log" </dev/null &
fi
xvfb=$!

# Xvfb writes its display number, then a newline, once it accepts clients. It answers within
# a second here, yet on a loaded CI machine a few starts in a hundred have taken 40 s: the wait
# is bounded by time, not by a count of polls that a loaded machine makes slower, and a slow
# start leaves the server's stack in the output (in ctest's LastTest.log when the test passes).
startWaitSeconds=90
slowStartSeconds=15
waitStart=$SECONDS
reportedSlowStart=0
while (( SECONDS - waitStart < startWaitSeconds )); do
    if grep -q . "$work/display" 2>/dev/null && [[ $(tail -c1 "$work/display" | od -An -c | tr -d ' ') == '\n' ]]; then
        break
    fi
    if ! kill -0 "$xvfb" 2>/dev/null; then
        echo "Xvfb did not start:" >&2
        cat "$work/xvfb.log" >&2
        exit 1
    fi
    if (( reportedSlowStart == 0 && SECONDS - waitStart >= slowStartSeconds )); then
        reportedSlowStart=1
        echo "Xvfb has not answered after $slowStartSeconds s; where it waits:" >&2
        cat "/proc/$xvfb/wchan" >&2 2>/dev/null && echo >&2
        if command -v gdb >/dev/null; then
            gdb -p "$xvfb" -batch -nx -ex "thread apply all bt" >&2 2>&1 </dev/null || true
        fi
    fi
    sleep 0.05
done

number=$(head -n1 "$work/display")
if [[ -z "$number" ]]; then
    echo "Xvfb reported no display number within $startWaitSeconds s; its log:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
if (( reportedSlowStart == 1 )); then
    echo "Xvfb answered after $((SECONDS - waitStart)) s" >&2
fi
export DISPLAY=":$number"

# Ctrl+C goes to the command, which decides how to end; this script waits for it and then
# stops the display. A handler (not "ignore") so that the command still gets the signal.
trap ':' INT TERM
status=0
"$@" || status=$?
exit "$status"
