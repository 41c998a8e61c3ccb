#!/usr/bin/env bash
# Builds Kestrel after installing what is missing.
#
#   build.sh           both sides into build/native: the native core, its tests, the emulator,
#                      fuzzers and benchmarks, and through it the Windows side (Kestrel.exe and
#                      the Windows test programs) into build/native/windows
#   build.sh kestrel   only Kestrel.exe, into the same build/native/windows: what the main job
#                      runs, with nothing of the tests
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# ccache, where installed, spares rebuilding what an earlier build or another checkout compiled.
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

case "${1:-}" in
    "")
        cmake -S "$root" -B "$root/build/native" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
            "${launcher[@]}" >/dev/null
        cmake --build "$root/build/native"
        ;;
    kestrel)
        # Configured as the native build's external project configures it (CMakeLists.txt),
        # so a later full build goes on in the same tree instead of starting again.
        cmake -S "$root" -B "$root/build/native/windows" -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
            -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
        cmake --build "$root/build/native/windows" --target Kestrel
        ;;
    *)
        echo "usage: $0 [kestrel]" >&2
        exit 2
        ;;
esac
