#!/usr/bin/env bash
# Installs, quietly, whatever of Kestrel's build and test tools this Debian machine lacks.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config python3
    googletest libgtest-dev libbenchmark-dev
    clang libclang-rt-14-dev
    g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
    wine wine64 fonts-wine xvfb xauth xdotool x11-utils imagemagick
    nsis
    zlib1g-dev libz-mingw-w64-dev
    parallel dpkg-dev
    osslsigncode 7zip python3-pefile
    pandoc lintian man-db
    openssh-server openssh-client ansible-core iproute2
)
# Installed without their recommendations, which would pull in hundreds of packages.
lean_packages=(diffoscope)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
missing=()
for p in "${packages[@]}"; do
    installed "$p" || missing+=("$p")
done
lean_missing=()
for p in "${lean_packages[@]}"; do
    installed "$p" || lean_missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ ${#lean_missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "setup: installing ${missing[*]} ${lean_missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
    $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
if [ ${#lean_missing[@]} -gt 0 ]; then
    $sudo apt-get install -y -qq --no-install-recommends "${lean_missing[@]}" >/dev/null
fi
