#!/usr/bin/env bash
# Builds the native side (core, tests, emulator) and, through it, the Windows side
# (Kestrel.exe and its tests) into build/native and build/native/windows.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build/native" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$root/build/native"
