#!/usr/bin/env bash
# Renders PNG screenshots of the main dialog and the About box into docs/screenshots/. The
# program runs inside a Wine desktop, so the dialogs get their caption bars, on the private
# Xvfb display of scripts/wine-harness.sh. For people to look at; nothing compares them.
#
#   scripts/screenshots.sh [KESTREL_EXE]
#
# KESTREL_EXE defaults to the Windows build of build/native. The build's
# tests/wine_ui/kestrel_ui_probe.exe beside it drives the dialogs.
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

"$harness" start
trap '"$harness" stop' EXIT
eval "$("$harness" env)"

probe() { wine "$probe" --desktop "$desktop_name" "$@" | tr -d '\r'; }
desktop_name=KestrelShots

# Captures the Wine desktop's X window, trimmed to the dialog's part of it.
shoot() {
    local wid
    wid=$(xdotool search --name "$desktop_name" | head -n1)
    import -window "${wid:-root}" -trim +repage "$1"
    echo "wrote $1"
}

# A fresh profile list, so the picture shows the empty dialog of a first start.
wine reg delete 'HKCU\Software\VORN-Marten\Kestrel\Files' /f >/dev/null 2>&1 || true

wine explorer /desktop=$desktop_name,640x480 "$exe" &
disown
probe wait "Firmware Download" 60
sleep 2
shoot "$out/main-dialog.png"

probe post "Firmware Download" 32776
probe wait "About Kestrel" 20
sleep 2
shoot "$out/about-box.png"

probe post "About Kestrel" 1
probe gone "About Kestrel" 20
probe post "Firmware Download" 32775
probe gone "Firmware Download" 20
wineserver -w || true
