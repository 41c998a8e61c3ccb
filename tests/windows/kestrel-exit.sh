#!/usr/bin/env bash
# Kestrel.exe starts, shows its main window "Firmware Download" and, told to leave through
# its Exit command, returns exit code 0.
#   kestrel-exit.sh TESTS_EXE   (run by ctest inside the Wine session)
set -euo pipefail
tests_exe=$1
kestrel=${KESTREL_WINDOWS_BIN:?}/win32/Kestrel.exe
harness=${KESTREL_WINE_HARNESS:?}
eval "$("$harness" env)"
exit_command=32775

[ -f "$kestrel" ] || { echo "FAIL: $kestrel was not built" >&2; exit 1; }

timeout 120 wine "$kestrel" &
kestrel_pid=$!

if ! timeout 90 wine "$tests_exe" --post-command "Firmware Download" "$exit_command"; then
    echo "FAIL: no window \"Firmware Download\" appeared" >&2
    kill "$kestrel_pid" 2>/dev/null || true
    wait "$kestrel_pid" 2>/dev/null || true
    exit 1
fi

set +e
wait "$kestrel_pid"
rc=$?
set -e
echo "Kestrel.exe exit code: $rc"
[ "$rc" -eq 0 ]
