#!/usr/bin/env bash
# Builds the Debian package of kestrel and vek-emulator from a release tree (optimised, with
# Debian's hardening flags, no sanitizers) in build/package, checks it with lintian, and prints
# its path. The programs' debug symbols go to the kestrel-dbgsym package beside it.
#   --install-check   then installs it with dpkg -i and checks the installed package: the
#                     versions, the man pages, the conffile and a download with the installed
#                     programs; then removes it again (root only)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${KESTREL_PACKAGE_BUILD:-build/package}

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# The package's file times: the last commit's.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git rev-parse HEAD >/dev/null 2>&1; then
    export SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
# Debian's flags: hardening, -g for the debug symbols, and the source folder mapped to "."
# in them (dpkg-buildflags maps the current folder).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTREL_SANITIZE=OFF \
      -DKESTREL_BUILD_WINDOWS=OFF "-DCMAKE_CXX_FLAGS=$cflags" "-DCMAKE_C_FLAGS=$cflags" \
      "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "${launcher[@]}" >/dev/null
cmake --build "$build" --target kestrel vek-emulator packaged_docs
rm -rf "$build/package"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/package/kestrel_*.deb)
echo "$deb"

# lintian: no error and no warning; each tag it is told to overlook is explained in
# debian/lintian-overrides.
if command -v lintian >/dev/null; then
    suppress=$(sed -n 's/^\([a-z][a-z0-9-]*\)[[:space:]].*/\1/p' debian/lintian-overrides | paste -sd, -)
    lintian --fail-on error,warning ${suppress:+--suppress-tags "$suppress"} "$deb"
fi
# The package's version and that of the programs in it: the project's.
version=$(sed -n 's/^project(Kestrel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
KESTREL_SOURCE_DIR=$root KESTREL_VERSION=$version \
    /usr/bin/python3 tests/installer/release_test.py --deb "$deb"

if [ "${1:-}" = "--install-check" ]; then
    [ "$(id -u)" -eq 0 ] || { echo "package: --install-check needs root" >&2; exit 1; }
    if dpkg-query -W -f='${Status}' kestrel 2>/dev/null | grep -q 'install ok installed'; then
        echo "package: a kestrel package is already installed; not touching it" >&2
        exit 1
    fi
    work=$(mktemp -d)
    trap 'dpkg --purge kestrel >/dev/null; rm -rf "$work"' EXIT
    dpkg -i "$deb" >/dev/null
    bash "$root/tests/installer/installed-package.sh" "$root" "$work"
fi
