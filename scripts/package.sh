#!/usr/bin/env bash
# Builds the Debian package of kestrel and vek-emulator from a release tree (optimised, no
# sanitizers) in build/package, and prints its path.
#   --install-check   then installs it with dpkg -i, runs `kestrel --version` and
#                     `vek-emulator --help` from /usr/bin, and removes it again (root only)
set -euo pipefail
cd "$(dirname "$0")/.."

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTREL_SANITIZE=OFF \
      -DKESTREL_BUILD_WINDOWS=OFF "${launcher[@]}" >/dev/null
cmake --build build/package --target kestrel vek-emulator
rm -rf build/package/package
(cd build/package && cpack -G DEB >/dev/null)
deb=$(ls build/package/package/kestrel_*.deb)
echo "$deb"

if [ "${1:-}" = "--install-check" ]; then
    [ "$(id -u)" -eq 0 ] || { echo "package: --install-check needs root" >&2; exit 1; }
    if dpkg-query -W -f='${Status}' kestrel 2>/dev/null | grep -q 'install ok installed'; then
        echo "package: a kestrel package is already installed; not touching it" >&2
        exit 1
    fi
    trap 'dpkg -r kestrel >/dev/null' EXIT
    dpkg -i "$deb" >/dev/null
    version=$(/usr/bin/kestrel --version)
    echo "installed: $version"
    [ "$version" = "kestrel $(sed -n 's/^project(Kestrel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" ]
    /usr/bin/vek-emulator --help >/dev/null
fi
