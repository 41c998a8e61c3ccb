#!/usr/bin/env bash
# Unattended runs end by themselves with the outcome's exit code, whether the dialog ends
# during its initialisation (a missing command file, an incomplete channel option) or from
# the Start it posts to itself (a command file of comments only: the list is empty).
set -euo pipefail

: "${KESTREL_WINE_HARNESS:?}" "${KESTREL_WINDOWS_BIN:?}"
eval "$("$KESTREL_WINE_HARNESS" env)"
exe=$KESTREL_WINDOWS_BIN/win32/Kestrel.exe

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '; nothing to download yet\n;C:\\FW\\main.blk\n' >"$work/comments.txt"
comments=$(winepath -w "$work/comments.txt")
missing=$(winepath -w "$work/missing.txt")

status=0
check() {
    local expected=$1
    shift
    set +e
    timeout 120 wine "$exe" "$@"
    local rc=$?
    set -e
    if [ "$rc" -eq "$expected" ]; then
        echo "ok: $* -> $rc"
    else
        echo "FAIL: $* -> $rc, expected $expected" >&2
        status=1
    fi
}

check 107 /NO_GUI /f "$missing"
check 110 /NO_GUI /c "$(winepath -w "$work/channel.ini")" /f "$comments"
check 102 /NO_GUI /f "$comments"
check 102 /NO_BAR "$comments"
exit $status
