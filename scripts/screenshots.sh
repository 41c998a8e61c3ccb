#!/usr/bin/env bash
# Renders PNG screenshots of Kestrel's windows into docs/screenshots/: the main dialog, the
# About box, the settings dialog, the progress window while the flash is erased and while a
# file is transferred, and a message box. The programs run on the Wine desktop of
# scripts/wine-harness.sh (its private prefix and Xvfb display), which draws the windows'
# caption bars; each picture is the window's rectangle cut from the display, in indexed
# colours. For people to look at; nothing compares them.
#
#   scripts/screenshots.sh [KESTREL_EXE]
#
# KESTREL_EXE defaults to the Windows build of build/native. The build's
# tests/wine_ui/kestrel_ui_probe.exe beside it finds and drives the windows.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
exe=${1:-$root/build/native/windows/win32/Kestrel.exe}
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")
probe=$(dirname "$exe")/../tests/wine_ui/kestrel_ui_probe.exe
out=$root/docs/screenshots
export KESTREL_WINE_DIR=${KESTREL_WINE_DIR:-$root/build/screenshots-wine}
harness=$root/scripts/wine-harness.sh

[ -f "$exe" ] || { echo "no $exe: build first" >&2; exit 1; }
[ -f "$probe" ] || { echo "no $probe: build first" >&2; exit 1; }
mkdir -p "$out"

work=$(mktemp -d)
"$harness" start
trap '"$harness" stop; rm -rf "$work"' EXIT
eval "$("$harness" env)"

main="Firmware Download"
# Ids of the commands and buttons that the script presses.
id_ok=1
id_cancel=2
id_start=1006
id_exit=32775
id_about=32776
id_settings=32773

fail() {
    echo "screenshots: $*" >&2
    exit 1
}
probe() { wine "$probe" "$@" | tr -d '\r'; }

# Waits for window TITLE, lets it finish painting, and cuts its rectangle from the display.
shoot() {
    local title=$1 file=$out/$2 area
    probe wait "$title" 60 || fail "no window \"$title\""
    sleep 0.5
    area=$(probe rect "$title")
    import -window root -crop "$area" +repage -colors 64 "PNG8:$file"
    echo "wrote $file ($area)"
}

# Starts Kestrel.exe with ARGS in the work folder; KESTREL_PID is its process.
start_kestrel() {
    (cd "$work" && exec wine "$exe" "$@") &
    KESTREL_PID=$!
}

# Presses Exit in the main dialog and waits for the program to end.
leave() {
    probe post "$main" $id_exit
    wait "$KESTREL_PID" || true
}

# A first start (no files in the profile): the main dialog, the About box, the settings.
wine reg delete 'HKCU\Software\VORN-Marten\Kestrel\Files' /f >/dev/null 2>&1 || true
start_kestrel
shoot "$main" main-dialog.png

probe post "$main" $id_about
shoot "About Kestrel" about-box.png
probe post "About Kestrel" $id_ok
probe gone "About Kestrel" 20

probe post "$main" $id_settings
shoot "Connection settings" settings-dialog.png
probe post "Connection settings" $id_cancel
probe gone "Connection settings" 20
leave

# A download of the samples into the built-in controller, slowed down so that each progress
# window stays long enough to be seen: the erase takes 4 s, every call 300 ms. It ends with
# the message box of a successful download.
cp "$root"/samples/*.blk "$work"
printf 'vek-firmware.blk\r\n' >"$work/list.txt"
printf '[Shots]\r\nEmulator=1\r\nEmulatorEraseMs=4000\r\nEmulatorDelayMs=300\r\n' \
    >"$work/shots.ini"
start_kestrel /c shots.ini /is Shots /f list.txt
probe wait "$main" 60 || fail "no main dialog"
probe post "$main" $id_start
shoot "Erasing flash memory" progress-erase.png
shoot "vek-firmware.blk" progress-transfer.png
shoot "Kestrel" message-box.png
probe answer "Succeeded" $id_ok 20
probe enabled "$main" $id_start 60
leave
