#!/usr/bin/env bash
# Runs Windows programs under Wine in a private prefix inside the build tree and on a private
# Xvfb display that this script starts and stops; a display that happens to be set is never
# used.
#
#   wine-harness.sh start            make the prefix (once; its settings and fonts again when
#                                    they change) and start Xvfb and the wineserver
#   wine-harness.sh stop             stop them
#   wine-harness.sh run PROG ARGS..  run PROG under Wine, returning its exit code; starts and
#                                    stops a session of its own when none is running
#   wine-harness.sh script CMD ARGS  run a script that drives Wine itself (after `eval` of
#                                    `env`), with its output passed on as for `run`
#   wine-harness.sh env              print the environment for `eval` (scripts that drive
#                                    the display with xdotool, or call wine themselves)
#
# KESTREL_WINE_DIR names the state folder (default: build/native/wine in the source tree).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
state=${KESTREL_WINE_DIR:-$root/build/native/wine}
mkdir -p "$state"
state=$(cd "$state" && pwd)

export WINEPREFIX="$state/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

session_running() {
    [ -s "$state/display" ] && [ -s "$state/xvfb.pid" ] && kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null
}

start() {
    if session_running; then
        return 0
    fi
    rm -f "$state/display" "$state/xvfb.pid"
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$state/display" >"$state/xvfb.log" 2>&1 &
    echo $! >"$state/xvfb.pid"
    for _ in $(seq 1 100); do
        [ -s "$state/display" ] && break
        sleep 0.1
    done
    if [ ! -s "$state/display" ]; then
        echo "wine-harness: Xvfb did not start" >&2
        cat "$state/xvfb.log" >&2
        exit 1
    fi
    export DISPLAY=":$(head -n1 "$state/display")"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wineboot -i >/dev/null 2>&1 || true
    fi
    configure_prefix
    ensure_services
}

# Debian's Wine does not find the fonts of its fonts-wine package (it looks for them in a
# folder that does not exist), so the captions' buttons, drawn with Marlett, showed letters,
# and "MS Sans Serif", the dialog templates' font, fell back to Liberation Sans, one pixel
# lower (dialog base units 6x12 instead of 6x13) and wider than the bitmap font the templates
# were laid out for. Linked into the prefix's Fonts folder, Wine loads them as installed fonts:
# its bitmap "MS Sans Serif" then has the metrics of Windows' (13 pixels high, 5 pixels average
# width, base units 6x13), and "MS Shell Dlg" maps to Wine's Tahoma (6x13) as before.
install_fonts() {
    local fonts=$WINEPREFIX/drive_c/windows/Fonts font
    mkdir -p "$fonts"
    for font in /usr/share/wine/fonts/*.ttf /usr/share/wine/fonts/*.fon; do
        if [ -f "$font" ]; then
            ln -sf "$font" "$fonts/"
        fi
    done
}

# Gives the prefix the harness's settings (scripts/wine-prefix.reg) and Wine's own fonts, once
# per version of those settings. Wine reads the desktop setting when its session starts, so
# the session is ended afterwards and starts again with them.
configure_prefix() {
    local settings=$root/scripts/wine-prefix.reg stamp=$WINEPREFIX/kestrel-settings.stamp
    local wanted
    wanted=$(cat "$settings" "$root/scripts/wine-harness.sh" | md5sum | cut -d' ' -f1)
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
        return 0
    fi
    install_fonts
    wine regedit /S "$(winepath -w "$settings" 2>/dev/null)" </dev/null >/dev/null 2>&1
    # Ended rather than waited for: a desktop that is already up never ends by itself. The
    # wineserver writes the registry out as it ends.
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w
    echo "$wanted" >"$stamp"
}

# Brings up the session's wineserver, services and desktop, with no output attached: started
# by a test's program instead, they would inherit its stdout and stderr and outlive it, and
# whoever reads those (ctest, a command substitution) would wait until the session ends.
# Done when the session starts and for every script that drives Wine itself (`env`). The
# wineserver is persistent, so they stay up for the session; `run` only makes sure of the
# server: a wineboot before every program cost 0.1 s of its 0.15 s, and a program that
# started the services itself would leave them only the output file of `run_captured`.
ensure_services() {
    wineserver -p </dev/null >/dev/null 2>&1 || true
    wineboot </dev/null >/dev/null 2>&1 || true
}

stop() {
    wineserver -k >/dev/null 2>&1 || true
    if [ -s "$state/xvfb.pid" ]; then
        kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
    fi
    rm -f "$state/display" "$state/xvfb.pid"
}

# Runs a command with its output going through a file that is printed afterwards. Wine may
# start background processes from inside the command (its services, a desktop) that inherit
# the command's output and outlive it; on a pipe they would keep whoever reads it (ctest)
# waiting until the session ends, on a file they keep nothing open.
run_captured() {
    local out rc
    out=$(mktemp "$state/output.XXXXXX")
    "$@" >"$out" 2>&1 && rc=0 || rc=$?
    cat "$out"
    rm -f "$out"
    return $rc
}

case "${1:-}" in
    start) start ;;
    stop) stop ;;
    env)
        start
        export DISPLAY=":$(head -n1 "$state/display")"
        ensure_services
        echo "export WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' DISPLAY=':$(head -n1 "$state/display")'"
        ;;
    run)
        shift
        own=0
        if ! session_running; then
            own=1
            start
        fi
        export DISPLAY=":$(head -n1 "$state/display")"
        wineserver -p </dev/null >/dev/null 2>&1 || true
        set +e
        run_captured timeout "${KESTREL_WINE_TIMEOUT:-300}" wine "$@"
        rc=$?
        set -e
        [ $own -eq 1 ] && stop
        exit $rc
        ;;
    script)
        shift
        set +e
        run_captured "$@"
        rc=$?
        set -e
        exit $rc
        ;;
    *)
        echo "usage: $0 start|stop|env|run PROGRAM [ARGS...]|script COMMAND [ARGS...]" >&2
        exit 2
        ;;
esac
