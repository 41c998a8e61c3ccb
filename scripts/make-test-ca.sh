#!/usr/bin/env bash
# Makes a throwaway certificate authority and a code-signing certificate issued by it, for
# builds and tests that sign without the real certificate:
#
#   make-test-ca.sh DIR
#
# writes DIR/ca.crt (what `osslsigncode verify -CAfile` trusts), DIR/ca.key, DIR/codesign.crt
# and DIR/codesign.key. A DIR that already holds all four is left as it is. These files sign
# nothing that leaves the machine: a release is signed with the real certificate (docs/developing.md).
set -euo pipefail
dir=${1:?usage: make-test-ca.sh DIR}
if [ -s "$dir/ca.crt" ] && [ -s "$dir/codesign.crt" ] && [ -s "$dir/codesign.key" ]; then
    exit 0
fi
mkdir -p "$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 \
    -subj "/O=Kestrel test signing/CN=Kestrel throwaway CA" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$work/ca.key" -out "$work/ca.crt" 2>/dev/null
openssl req -new -newkey rsa:2048 -nodes -sha256 \
    -subj "/O=Kestrel test signing/CN=Kestrel test code signing" \
    -keyout "$work/codesign.key" -out "$work/codesign.csr" 2>/dev/null
cat >"$work/codesign.ext" <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning
EXT
openssl x509 -req -sha256 -days 3650 -in "$work/codesign.csr" \
    -CA "$work/ca.crt" -CAkey "$work/ca.key" -set_serial 1 \
    -extfile "$work/codesign.ext" -out "$work/codesign.crt" 2>/dev/null
chmod 600 "$work/ca.key" "$work/codesign.key"
mv "$work/ca.key" "$work/ca.crt" "$work/codesign.key" "$work/codesign.crt" "$dir/"
