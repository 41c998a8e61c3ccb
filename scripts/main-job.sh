#!/usr/bin/env bash
# The main job: installs what is missing, builds Kestrel.exe alone (nothing of the tests), then
# runs it under Wine (private prefix, private Xvfb display) unattended on the sample command
# file, downloading the sample firmware into the built-in emulated controller. Prints what the
# controller received and Kestrel.exe's exit code, which is also this script's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" kestrel

kestrel=$root/build/native/windows/win32/Kestrel.exe
work=$root/build/main-job
export KESTREL_WINE_DIR=${KESTREL_WINE_DIR:-$root/build/main-job-wine}

# A fresh folder with the samples and a channel section that selects the built-in controller
# (as a fresh install does) and records what it receives.
rm -rf "$work"
mkdir -p "$work"
cp "$root"/samples/*.blk "$root/samples/download.txt" "$work"
printf '[MainJob]\r\nEmulator=1\r\nEmulatorTranscript=transcript.txt\r\nEmulatorImageDir=.\r\n' \
    >"$work/main-job.ini"

cd "$work"
echo "main-job: Kestrel.exe /NO_GUI /c main-job.ini /is MainJob /f download.txt"
set +e
"$root/scripts/wine-harness.sh" run "$kestrel" /NO_GUI /c main-job.ini /is MainJob /f download.txt
rc=$?
set -e

if [ -f transcript.txt ]; then
    # The transcript is written with Windows line ends.
    tr -d '\r' <transcript.txt >transcript.unix.txt
    chunks=$(grep -c ' DATA .* -> 0$' transcript.unix.txt || true)
    bytes=$(awk '/ DATA .* -> 0$/ { sub("len=", "", $4); n += $4 } END { print n + 0 }' transcript.unix.txt)
    echo "main-job: the emulated controller accepted $chunks data chunks, $bytes bytes"
    for image in flash-*.txt; do
        [ -f "$image" ] && echo "main-job: $image holds $(awk '{ n += $2 } END { print n + 0 }' "$image") bytes"
    done
fi
case $rc in
    0) outcome="download succeeded" ;;
    *) outcome="download failed (see the exit code table in docs/scripting.md)" ;;
esac
echo "main-job: $outcome"
echo "Kestrel.exe exit code: $rc"
exit "$rc"
