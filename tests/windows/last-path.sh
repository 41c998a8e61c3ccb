#!/usr/bin/env bash
# The initial firmware path from the real registry: with the suite's local-machine key set by
# `wine reg add`, the path is the suite's firmware pattern; with the value of another type,
# start-up falls back to the profile's LastPath.
#   last-path.sh TESTS_EXE      (run by ctest inside the Wine session)
set -euo pipefail
tests_exe=$1
harness=${KESTREL_WINE_HARNESS:?}
eval "$("$harness" env)"

suite='HKLM\SOFTWARE\VORN-Marten\QX4\1.4\Global'
param='HKCU\Software\VORN-Marten\Kestrel\Param'
cleanup() {
    wine reg delete "$suite" /f >/dev/null 2>&1 || true
    wine reg delete "$param" /v LastPath /f >/dev/null 2>&1 || true
}
trap cleanup EXIT
cleanup

last_path() {
    timeout 120 wine "$tests_exe" --load-last-path | tr -d '\r'
}
expect() {
    local what=$1 want=$2 got
    got=$(last_path)
    if [ "$got" != "$want" ]; then
        echo "FAIL $what: got '$got', want '$want'" >&2
        exit 1
    fi
    echo "ok   $what: $got"
}

wine reg add "$param" /v LastPath /t REG_SZ /d 'C:\old\a.blk' /f >/dev/null
expect "no suite key: profile entry" 'C:\old\a.blk'

wine reg add "$suite" /v AppsDir /t REG_SZ /d 'C:\Suite\\' /f >/dev/null
expect "AppsDir with two trailing backslashes" 'C:\Suite\FW\*.blk'

wine reg add "$suite" /v AppsDir /t REG_SZ /d 'D:\Tools' /f >/dev/null
expect "AppsDir without trailing backslash" 'D:\Tools\FW\*.blk'

wine reg add "$suite" /v AppsDir /t REG_DWORD /d 7 /f >/dev/null
expect "AppsDir not a string: profile entry" 'C:\old\a.blk'

wine reg delete "$param" /v LastPath /f >/dev/null
wine reg delete "$suite" /f >/dev/null
expect "neither key nor profile entry" ''
