#!/usr/bin/env bash
# The build's link launcher for the Windows programs: runs the link command, then signs the
# program it wrote (the file after -o) with scripts/sign.sh, so that a program in the build
# tree is never left unsigned after a successful link.
#
#   link-and-sign.sh SIGN-OPTIONS... -- LINK-COMMAND...
set -euo pipefail
here=$(dirname "$0")
sign=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    sign+=("$1")
    shift
done
[ $# -gt 1 ] || { echo "usage: link-and-sign.sh SIGN-OPTIONS... -- LINK-COMMAND..." >&2; exit 2; }
shift
output=""
previous=""
for word in "$@"; do
    [ "$previous" = "-o" ] && output=$word
    previous=$word
done
[ -n "$output" ] || { echo "link-and-sign: the link command names no -o output" >&2; exit 2; }
"$@"
"$here/sign.sh" "${sign[@]}" "$output"
