#!/usr/bin/env bash
# Signs a Windows program or setup in place with Authenticode (SHA-256), through osslsigncode,
# which cannot write over its input: the signature goes into a copy that then replaces FILE.
#
#   sign.sh --cert CERT --key KEY [--timestamp URL] FILE
#
# CERT is the code-signing certificate (PEM, optionally followed by its intermediates), KEY its
# private key. With --timestamp, an RFC 3161 time-stamp authority countersigns; the signing is
# bounded by KESTREL_SIGN_TIMEOUT seconds (default 60), because a server that never answers
# would hold osslsigncode for ever. Without a time stamp the signing time is SOURCE_DATE_EPOCH
# when set, so that two builds of the same commit sign to the same bytes.
# Exit code 0 when FILE is signed; otherwise FILE is left as it was and the code is not 0.
set -euo pipefail

cert="" key="" url=""
while [ $# -gt 1 ]; do
    case "$1" in
        --cert) cert=$2; shift 2 ;;
        --key) key=$2; shift 2 ;;
        --timestamp) url=$2; shift 2 ;;
        *) break ;;
    esac
done
if [ $# -ne 1 ] || [ -z "$cert" ] || [ -z "$key" ]; then
    echo "usage: sign.sh --cert CERT --key KEY [--timestamp URL] FILE" >&2
    exit 2
fi
file=$1
for f in "$cert" "$key" "$file"; do
    [ -r "$f" ] || { echo "sign: cannot read $f" >&2; exit 1; }
done

args=(sign -certs "$cert" -key "$key" -h sha256)
if [ -n "$url" ]; then
    args+=(-ts "$url")
elif [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    args+=(-time "$SOURCE_DATE_EPOCH")
fi

signed="$file.signing"
rm -f "$signed"
set +e
timeout "${KESTREL_SIGN_TIMEOUT:-60}" osslsigncode "${args[@]}" -in "$file" -out "$signed" \
    >"$signed.log" 2>&1
rc=$?
set -e
if [ $rc -ne 0 ] || [ ! -s "$signed" ]; then
    [ $rc -eq 124 ] && echo "sign: osslsigncode did not finish within" \
        "${KESTREL_SIGN_TIMEOUT:-60} s (time-stamp server $url)" >&2
    echo "sign: signing $file failed (exit code $rc):" >&2
    cat "$signed.log" >&2
    rm -f "$signed" "$signed.log"
    exit $(( rc == 0 ? 1 : rc ))
fi
rm -f "$signed.log"
mv -f "$signed" "$file"
