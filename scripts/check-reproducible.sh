#!/usr/bin/env bash
# Builds the release artefacts twice, from two copies of the source tree in two different
# folders, and checks that they are byte for byte the same: Kestrel.exe, vek-emulator.exe,
# the setup program (each signed) and the Debian packages. On a difference it prints
# diffoscope's account of it and exits 1.
#
#   check-reproducible.sh [WORK-DIR]     (default build/reproducible)
#
# The debug-symbol package is compared by its files: CPack writes the absolute paths of its
# build folder into that package's md5sums, so its control part differs between folders.
#
# Only what is compared is built (Release, no tests), without ccache, so that each build
# compiles for itself. Both builds sign with one throwaway certificate at the time of the last
# commit (SOURCE_DATE_EPOCH) and without a time stamp, so their signatures are comparable.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$root/build/reproducible}
"$root/scripts/setup.sh"

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
export CCACHE_DISABLE=1
rm -rf "$work"
mkdir -p "$work"
"$root/scripts/make-test-ca.sh" "$work/signing"

# The tracked files as they are in the working tree, into FOLDER.
copy_tree() {
    mkdir -p "$1"
    (cd "$root" && git ls-files -z --cached --others --exclude-standard |
        tar --null --ignore-failed-read -T - -cf -) | tar -xf - -C "$1"
}

# Builds the artefacts in source copy $1 and copies them into $2.
build_copy() {
    local src=$1 out=$2 start=$SECONDS
    cmake -S "$src" -B "$src/build/windows" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DKESTREL_SIGN_CERT="$work/signing/codesign.crt" \
        -DKESTREL_SIGN_KEY="$work/signing/codesign.key" >/dev/null
    cmake --build "$src/build/windows" --target installer >/dev/null
    bash "$src/scripts/package.sh" >/dev/null
    mkdir -p "$out"
    cp "$src/build/windows/win32/Kestrel.exe" "$src/build/windows/emulator/vek-emulator.exe" \
       "$src"/build/windows/installer/Kestrel-*-setup.exe \
       "$src"/build/package/package/kestrel_*.deb \
       "$src"/build/package/package/kestrel-dbgsym_*.ddeb "$out/"
    echo "built $src in $((SECONDS - start)) s"
}

copy_tree "$work/one/kestrel"
copy_tree "$work/second-build/source"
build_copy "$work/one/kestrel" "$work/out-one"
build_copy "$work/second-build/source" "$work/out-two"

# The SHA-256 of what is compared of FILE.
digest() {
    case "$1" in
        *.ddeb) dpkg-deb --fsys-tarfile "$1" | sha256sum | cut -d' ' -f1 ;;
        *) sha256sum <"$1" | cut -d' ' -f1 ;;
    esac
}

status=0
for file in "$work"/out-one/*; do
    name=$(basename "$file")
    one=$(digest "$file")
    two=$(digest "$work/out-two/$name")
    what="$(stat -c %s "$file") bytes"
    case "$name" in *.ddeb) what="its files" ;; esac
    if [ "$one" = "$two" ]; then
        printf 'same       %s  %s (%s)\n' "$one" "$name" "$what"
    else
        printf 'DIFFERENT  %s  %s\n           %s\n' "$one" "$name" "$two"
        status=1
    fi
done
if [ $status -ne 0 ]; then
    for file in "$work"/out-one/*; do
        name=$(basename "$file")
        [ "$(digest "$file")" = "$(digest "$work/out-two/$name")" ] && continue
        echo "--- diffoscope $name (first 60 lines)"
        diffoscope --no-progress --text - "$file" "$work/out-two/$name" 2>&1 | head -n 60 || true
    done
    echo "reproducible: the two builds differ" >&2
    exit 1
fi
echo "reproducible: both builds gave the same bytes"
