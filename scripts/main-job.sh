#!/usr/bin/env bash
# The main job: installs what is missing, builds both sides, starts Kestrel.exe under Wine
# (private prefix, private Xvfb display), leaves it through its Exit command once its main
# window is up, and prints the exit code Kestrel.exe returned.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"

windows=$root/build/native/windows
kestrel=$windows/win32/Kestrel.exe
helper=$windows/tests/windows/kestrel_windows_tests.exe
export KESTREL_WINE_DIR=${KESTREL_WINE_DIR:-$root/build/main-job-wine}
harness=$root/scripts/wine-harness.sh

"$harness" start
trap '"$harness" stop' EXIT
eval "$("$harness" env)"

timeout 300 wine "$kestrel" &
kestrel_pid=$!
# 32775 is the main dialog's Exit command.
if ! timeout 120 wine "$helper" --post-command "Firmware Download" 32775; then
    echo "main-job: Kestrel.exe showed no main window" >&2
fi
set +e
wait "$kestrel_pid"
rc=$?
set -e
echo "Kestrel.exe exit code: $rc"
exit "$rc"
