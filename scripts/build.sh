#!/usr/bin/env bash
# Builds the native side (core, tests, emulator) and, through it, the Windows side
# (Kestrel.exe and its tests) into build/native and build/native/windows.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# ccache, where installed, spares rebuilding what an earlier build or another checkout compiled.
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$root/build/native" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${launcher[@]}" >/dev/null
cmake --build "$root/build/native"
