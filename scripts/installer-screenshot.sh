#!/usr/bin/env bash
# Renders the installer's first page (its welcome page) into
# docs/screenshots/installer-welcome.png, for docs/installing.md. The setup program runs inside a Wine
# desktop, so the window gets its caption bar, on the private Xvfb display of
# scripts/wine-harness.sh, in a prefix of its own; it is stopped at its first page and
# installs nothing.
#
#   scripts/installer-screenshot.sh [SETUP_EXE]
#
# SETUP_EXE defaults to the installer of build/native's Windows build.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
setup=${1:-$root/build/native/windows/installer/Kestrel-1.4-setup.exe}
out=$root/docs/screenshots/installer-welcome.png
export KESTREL_WINE_DIR=${KESTREL_WINE_DIR:-$root/build/installer-screenshot-wine}
harness=$root/scripts/wine-harness.sh

[ -f "$setup" ] || { echo "no $setup: build first" >&2; exit 1; }
mkdir -p "$(dirname "$out")"

"$harness" start
trap '"$harness" stop' EXIT
eval "$("$harness" env)"

desktop_name=KestrelSetup
wine explorer /desktop=$desktop_name,640x480 "$setup" >/dev/null 2>&1 &
disown

# The page is up once its window is; the pause lets it finish drawing.
for _ in $(seq 1 60); do
    xdotool search --name "Kestrel .* Setup" >/dev/null 2>&1 && break
    sleep 1
done
xdotool search --name "Kestrel .* Setup" >/dev/null 2>&1 || { echo "setup did not show its page" >&2; exit 1; }
sleep 2

wid=$(xdotool search --name "$desktop_name" | head -n1)
import -window "${wid:-root}" -trim +repage "$out"
echo "wrote $out"
