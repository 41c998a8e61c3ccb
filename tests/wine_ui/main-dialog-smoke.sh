#!/usr/bin/env bash
# Smoke test of the main dialog under Wine: Escape leaves the dialog open (with the list and
# with the multi-line status box focused), the About box opens with the version and author of
# the executable's version resource and closes, "FW to flashcard" changes the options line of
# the status box, and Exit ends the program with 0 after writing the "Files" section of the
# profile.
set -euo pipefail

: "${KESTREL_WINE_HARNESS:?}" "${KESTREL_WINDOWS_BIN:?}" "${KESTREL_FILE_VERSION:?}"
eval "$("$KESTREL_WINE_HARNESS" env)"

exe=$KESTREL_WINDOWS_BIN/win32/Kestrel.exe
probe=$KESTREL_WINDOWS_BIN/tests/wine_ui/kestrel_ui_probe.exe
main="Firmware Download"
about="About Kestrel"
files_key='HKCU\Software\VORN-Marten\Kestrel\Files'

# Ids of the dialogs' controls and commands.
id_ok=1
id_status=1008
id_version=1029
id_author=1032
id_about=32776
id_flashcard=32778
id_exit=32775

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
probe() { wine "$probe" "$@" | tr -d '\r'; }

# The options line (second line) of the status box.
options_line() { probe text "$main" $id_status | grep '^Options: ' || true; }

# Waits up to 10 s for the options line to differ from $1 and prints it.
options_line_after() {
    local line
    for _ in $(seq 1 50); do
        line=$(options_line)
        if [ "$line" != "$1" ]; then
            echo "$line"
            return 0
        fi
        sleep 0.2
    done
    echo "$line"
}

# Sends Escape to the window; true when it is still there a second later.
escape_keeps() {
    local wid=$1
    xdotool windowfocus "$wid" 2>/dev/null || true
    xdotool key --window "$wid" Escape
    sleep 1
    probe wait "$main" 0 >/dev/null
}

wine reg delete "$files_key" /f >/dev/null 2>&1 || true

wine "$exe" &
kestrel=$!
cleanup() { kill "$kestrel" 2>/dev/null || true; }
trap cleanup EXIT

probe wait "$main" 60 || fail "the main dialog did not appear"
wid=$(xdotool search --name "^$main\$" | head -n1)
[ -n "$wid" ] || fail "xdotool does not see the main dialog"

escape_keeps "$wid" || fail "Escape closed the dialog (list focused)"
read -r x y < <(probe centre "$main" $id_status)
xdotool mousemove "$x" "$y" click 1
escape_keeps "$wid" || fail "Escape closed the dialog (status box clicked)"
# Back and forth with the keyboard, so the dialog's keyboard handling has seen the box.
xdotool key --window "$wid" shift+Tab Tab
escape_keeps "$wid" || fail "Escape closed the dialog (status box tabbed to)"

probe post "$main" $id_about
probe wait "$about" 20 || fail "the About box did not open"
version=$(probe text "$about" $id_version)
[ "$version" = "$KESTREL_FILE_VERSION" ] ||
    fail "the About box shows version '$version', the project's is $KESTREL_FILE_VERSION"
author=$(probe text "$about" $id_author)
[ -n "$author" ] && [ "$author" != "XXXXXXXXXX" ] || fail "the About box shows no author ($author)"
echo "About box version: $version, author: $author"
probe post "$about" $id_ok
probe gone "$about" 20 || fail "the About box did not close"

before=$(options_line)
[ "$before" = "Options: None" ] || fail "unexpected options line before the toggle: '$before'"
probe post "$main" $id_flashcard
after=$(options_line_after "$before")
[ "$after" = "Options: fwflashcard" ] || fail "options line after the toggle: '$after'"
echo "Options line: '$before' -> '$after'"

probe post "$main" $id_exit
set +e
wait "$kestrel"
rc=$?
set -e
trap - EXIT
[ "$rc" -eq 0 ] || fail "Kestrel.exe ended with $rc, expected 0"

wine reg query "$files_key" | tr -d '\r' | grep -q 'Count' ||
    fail "the Files section was not written"
echo "PASS"
