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

# The Windows programs and the setup are signed: with the certificate and key named by
# KESTREL_SIGN_CERT and KESTREL_SIGN_KEY when set, else with a throwaway pair whose CA
# certificate stays at build/native/signing/ca.crt for `osslsigncode verify -CAfile`.
# Signatures carry the last commit's time, so that builds of one commit give the same bytes.
if [ -z "${KESTREL_SIGN_CERT:-}" ]; then
    "$root/scripts/make-test-ca.sh" "$root/build/native/signing"
    export KESTREL_SIGN_CERT=$root/build/native/signing/codesign.crt
    export KESTREL_SIGN_KEY=$root/build/native/signing/codesign.key
fi
signing=(-DKESTREL_SIGN_CERT="$KESTREL_SIGN_CERT" -DKESTREL_SIGN_KEY="${KESTREL_SIGN_KEY:-}"
         -DKESTREL_SIGN_TIMESTAMP_URL="${KESTREL_SIGN_TIMESTAMP_URL:-}")
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git -C "$root" rev-parse HEAD >/dev/null 2>&1; then
    export SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct)
fi

case "${1:-}" in
    "")
        cmake -S "$root" -B "$root/build/native" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
            "${launcher[@]}" "${signing[@]}" >/dev/null
        cmake --build "$root/build/native"
        ;;
    kestrel)
        # Configured as the native build's external project configures it (CMakeLists.txt),
        # so a later full build goes on in the same tree instead of starting again.
        cmake -S "$root" -B "$root/build/native/windows" -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
            -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" "${signing[@]}" >/dev/null
        cmake --build "$root/build/native/windows" --target Kestrel
        ;;
    *)
        echo "usage: $0 [kestrel]" >&2
        exit 2
        ;;
esac
