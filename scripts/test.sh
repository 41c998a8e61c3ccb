#!/usr/bin/env bash
# Installs what is missing, builds both sides and runs every test, native and under Wine.
# Extra arguments go to ctest (for example -R firmware or -L wine).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
ctest --test-dir "$root/build/native" --output-on-failure -j2 "$@"
