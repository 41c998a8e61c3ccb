#!/usr/bin/env bash
# Checks an installed kestrel Debian package (scripts/package.sh --install-check runs it as
# root after dpkg -i):
#   installed-package.sh SOURCE-DIR WORK-DIR
# the programs' versions, the man pages and their sections, the conffile that selects
# nothing, and downloads of the installed samples with the installed programs: into the
# built-in emulated controller, and into the installed vek-emulator over UDP.
set -euo pipefail
root=${1:?} work=${2:?}
version=$(sed -n 's/^project(Kestrel VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
examples=/usr/share/doc/kestrel/examples

fail() {
    echo "installed package: $*" >&2
    exit 1
}

for program in kestrel vek-emulator; do
    out=$("/usr/bin/$program" --version)
    [ "$out" = "$program $version" ] || fail "$program --version prints '$out'"
    page=$(man -w "$program") || fail "man -w $program finds no page"
    [ "$page" = "/usr/share/man/man1/$program.1.gz" ] || fail "man -w $program: $page"
    text=$(MANWIDTH=100 man -P cat "$program" 2>/dev/null)
    for section in NAME SYNOPSIS OPTIONS FILES "EXIT STATUS" EXAMPLES; do
        grep -q "^$section\$" <<<"$text" || fail "the page $program(1) has no $section"
    done
    echo "installed: $program $version, man page $page"
done

# The settings order as the page states it, and the machine's file that selects nothing.
text=$(MANWIDTH=200 man -P cat kestrel 2>/dev/null)
for place in '$XDG_CONFIG_HOME/kestrel/vekcom.ini' '~/.config/kestrel/vekcom.ini' \
             '/etc/kestrel/vekcom.ini' '/dev/ttyS0'; do
    grep -qF "$place" <<<"$text" || fail "kestrel(1) does not name $place"
done
dpkg-query -W -f='${Conffiles}\n' kestrel | grep -q '^ /etc/kestrel/vekcom.ini ' ||
    fail "/etc/kestrel/vekcom.ini is not a conffile"
if grep -Ev '^[[:space:]]*([#;]|$)' /etc/kestrel/vekcom.ini; then
    fail "/etc/kestrel/vekcom.ini has lines that are not comments (above)"
fi
echo "installed: /etc/kestrel/vekcom.ini is a conffile of comments only"

# A download of the installed samples into the built-in emulated controller, with a settings
# file of its own.
printf '[Rehearsal]\nEmulator=1\n' >"$work/rehearsal.ini"
(cd "$examples" && /usr/bin/kestrel --no-progress -c "$work/rehearsal.ini" -is Rehearsal \
    -f download.txt) 2>"$work/emulated.err" || fail "download (emulated): $(cat "$work/emulated.err")"
grep -qF 'Succeeded. (into the built-in emulated controller, no hardware) (exit code 0)' \
    "$work/emulated.err" || fail "$(cat "$work/emulated.err")"
echo "installed: $(tail -n1 "$work/emulated.err")"

# The same download into the installed vek-emulator over UDP on loopback.
mkdir "$work/images"
/usr/bin/vek-emulator --port 0 --idle-ms 30000 --image-dir "$work/images" >"$work/emulator.out" &
emulator=$!
trap 'kill $emulator 2>/dev/null || true' EXIT
port=""
for _ in $(seq 1 100); do
    port=$(sed -n 's/^vek-emulator listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/emulator.out")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || fail "vek-emulator did not start: $(cat "$work/emulator.out")"
printf '[Line1]\nChannelType=5\nIpAddress=127.0.0.1\nIpPort=%s\n' "$port" >"$work/lines.ini"
(cd "$examples" && /usr/bin/kestrel --no-progress -c "$work/lines.ini" -is Line1 \
    -f download.txt) 2>"$work/udp.err" || fail "download (UDP): $(cat "$work/udp.err")"
kill -TERM $emulator
wait $emulator || fail "vek-emulator ended with $?: $(cat "$work/emulator.out")"
trap - EXIT
[ -n "$(ls "$work/images")" ] || fail "vek-emulator wrote no flash image"
echo "installed: $(tail -n1 "$work/udp.err"); vek-emulator: $(tail -n1 "$work/emulator.out")"

# The settings search of the installed kestrel, with a home of the check's own: first the
# package's /etc file (comments only, so the real default channel), then a user's file,
# which wins over it.
home="$work/home"
mkdir -p "$home"
settings=$(env -u XDG_CONFIG_HOME HOME="$home" /usr/bin/kestrel --help | sed -n 's/^Settings: //p')
[ "$settings" = "/etc/kestrel/vekcom.ini, section [GoOnline]" ] ||
    fail "kestrel --help with only the package's settings: '$settings'"
mkdir -p "$home/.config/kestrel"
printf '[GoOnline]\nEmulator=1\n' >"$home/.config/kestrel/vekcom.ini"
settings=$(env -u XDG_CONFIG_HOME HOME="$home" /usr/bin/kestrel --help | sed -n 's/^Settings: //p')
[ "$settings" = "$home/.config/kestrel/vekcom.ini, section [GoOnline]" ] ||
    fail "kestrel --help with a user's settings: '$settings'"
(cd "$examples" && env -u XDG_CONFIG_HOME HOME="$home" /usr/bin/kestrel --no-progress \
    -f download.txt) 2>"$work/user.err" || fail "download (user settings): $(cat "$work/user.err")"
grep -q 'into the built-in emulated controller, no hardware' "$work/user.err" ||
    fail "a run into the emulated controller does not say so: $(cat "$work/user.err")"
echo "installed: settings from /etc/kestrel/vekcom.ini, then from ~/.config/kestrel/vekcom.ini"
