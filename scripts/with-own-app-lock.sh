#!/usr/bin/env bash
# Runs a JUCE application whose single-instance lock is a folder's own instead of the
# machine's, so a test's app starts beside one already running on the machine (a developer's
# own, or one left by another run).
#
#   with-own-app-lock.sh <lock folder> <application name> command [arguments...]
#
# JUCE keeps the lock in /var/tmp/juceAppLock_<application name>, one for the whole machine,
# and an app that finds it held ends at once without a word. The command runs in a mount
# namespace of its own with <lock folder> in place of /var/tmp: apps started with the same
# folder still keep each other out, the rest of the machine does not. Root gets the namespace
# directly, other users through a user namespace where the system allows one.
#
# Where no such namespace is possible, or QUORVANE_SHARED_APP_LOCKS=1 asks for the machine's
# lock, the command runs with the machine's lock; while another process holds that lock the
# command does not run: a line naming the process goes to stderr and the status is 75.
set -euo pipefail

if [[ $# -lt 3 ]]; then
    echo "usage: $0 <lock folder> <application name> command [arguments...]" >&2
    exit 2
fi

folder=$1
lockFolder=/var/tmp
[[ -d $lockFolder ]] || lockFolder=/tmp # as JUCE chooses
lockFile="$lockFolder/juceAppLock_$2"
shift 2
refused=75

namespace=(unshare --mount --propagation private)
if [[ $EUID -ne 0 ]]; then
    namespace=(unshare --user --map-root-user --mount --propagation private)
fi

if [[ "${QUORVANE_SHARED_APP_LOCKS:-}" == 1 ]]; then
    whyShared="QUORVANE_SHARED_APP_LOCKS=1 asks for the machine's lock"
elif whyShared=$("${namespace[@]}" mount --bind "$folder" /var/tmp 2>&1); then
    # The trial above mounted in a namespace that is gone again; this is the one to keep.
    # shellcheck disable=SC2016
    exec "${namespace[@]}" bash -c 'mount --bind "$0" /var/tmp && exec "$@"' "$folder" "$@"
else
    whyShared="no mount namespace of its own here: ${whyShared//$'\n'/ }"
fi

# The process holding a POSIX lock (JUCE's kind) on the file, as /proc/locks lists it:
# "1: POSIX  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF", major and minor in hex.
lockHolder() {
    local device inode id
    device=$(stat -c %d "$lockFile") inode=$(stat -c %i "$lockFile")
    id=$(printf '%02x:%02x:%d' $(((device >> 8) & 0xfff)) $(((device & 0xff) | ((device >> 12) & 0xfff00))) "$inode")
    awk -v id="$id" '$2 == "POSIX" && $6 == id { print $5; exit }' /proc/locks
}

describeProcess() {
    local commandLine
    commandLine=$(tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null || true)
    echo "pid $1${commandLine:+: ${commandLine% }}"
}

refuse() {
    echo "$lockFile $1, so the app would end at once; it was not started ($whyShared)." >&2
    exit $refused
}

if [[ -e "$lockFile" ]]; then
    holder=$(lockHolder)
    [[ -z "$holder" ]] || refuse "is held by another process ($(describeProcess "$holder"))"
fi

exec "$@"
