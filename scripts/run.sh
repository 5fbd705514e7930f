#!/usr/bin/env bash
# Builds mizuvane.scr and runs it under Wine in a virtual desktop (see usage below).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

usage() {
    cat <<'EOF'
usage: bash scripts/run.sh [--no-build] [--seconds N] [--headless]

Builds mizuvane.scr and runs it under Wine in a virtual desktop. With a reachable X display
($DISPLAY) the saver runs there until you press a key or click. Without one (or with
--headless) it runs on a private Xvfb for N seconds (a whole number, default 5); then a
screenshot is saved to build/screenshot.png and a key press ends the saver.

  --no-build   run the program as it was last built
  --seconds N  how long it runs headless before the screenshot
  --headless   a private Xvfb even when a display is reachable

MIZUVANE_PROGRAM runs another Windows program the same way, e.g. the floor program:
  MIZUVANE_PROGRAM=build/windows/tools/windows/floor/floor.exe bash scripts/run.sh
EOF
}

build=1
seconds=5
mode=auto
while (($#)); do
    case "$1" in
        --no-build) build=0 ;;
        --seconds)
            if [[ $# -lt 2 || ! "$2" =~ ^[1-9][0-9]*$ ]]; then
                echo "run.sh: --seconds needs a whole number of seconds, 1 or more" >&2
                usage >&2
                exit 2
            fi
            seconds=$2
            shift
            ;;
        --headless) mode=xvfb ;;
        -h | --help)
            usage
            exit 0
            ;;
        *)
            echo "run.sh: unknown argument $1" >&2
            usage >&2
            exit 2
            ;;
    esac
    shift
done
program=$(realpath -m "${MIZUVANE_PROGRAM:-build/windows/mizuvane.scr}")
screenshot="$root/build/screenshot.png"

bash scripts/setup.sh
if ((build)); then
    cmake --preset windows >/dev/null
    cmake --build --preset windows -j2
fi
if [[ ! -f "$program" ]]; then
    echo "run.sh: $program does not exist" >&2
    exit 1
fi

# shellcheck source=scripts/wine-session.sh
source scripts/wine-session.sh
wine_session_start "$mode"

if [[ "$mode" == auto && -z "$WINE_SESSION_XVFB_PID" ]]; then
    echo "Running $program on $DISPLAY: press a key or click to end it."
    status=0
    wine "$program" /s || status=$?
    echo "It ended with status $status."
    exit "$status"
fi

echo "Running $program headless on $DISPLAY for $seconds s."
wine "$program" /s &
pid=$!
mode_set() { wine_session_desktop_is 800x600; }
ended() { ! kill -0 "$pid" 2>/dev/null; }
# shellcheck disable=SC2317  # called through wine_session_poll
drawing_or_ended() { mode_set || ended; }
if ! wine_session_poll 60 drawing_or_ended; then
    echo "run.sh: the display did not switch to 800 x 600 within 60 s" >&2
fi
if ended; then
    status=0
    wait "$pid" || status=$?
    echo "run.sh: it ended by itself with status $status before it drew" >&2
    import -window root "$screenshot" || true
    echo "What the screen showed last: $screenshot"
    exit 1
fi
sleep "$seconds"
if mode_set; then
    wine_session_screenshot "$screenshot"
else
    # No 800 x 600 picture: show the whole screen, a message box perhaps.
    import -window root "$screenshot"
fi
xdotool key x
if ! wine_session_poll 20 ended; then
    echo "run.sh: it did not end on a key press; ending it" >&2
    kill "$pid" 2>/dev/null || true
fi
status=0
wait "$pid" || status=$?
echo "It ended with status $status after a key press."
echo "Screenshot: $screenshot"
exit "$status"
