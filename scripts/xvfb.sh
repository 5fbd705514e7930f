# shellcheck shell=bash
# Starts a private X server for the scripts that need one (sourced, not a program of its own).
# The end-to-end harness starts its servers the same way in Python (tests/native_e2e/xsession.py,
# class Xvfb); tests/native_e2e/check_xvfb_start.sh keeps the two in step.
#
#   xvfb_start DIR SCREEN [OPTION...]
#
# Starts Xvfb with one screen (WIDTHxHEIGHTxDEPTH) and any further options, its log in
# DIR/xvfb.log; sets XVFB_PID and exports DISPLAY. Fails, with the log on stderr, when the server
# ends before it listens or does not listen within XVFB_START_TIMEOUT seconds. The caller ends it.

XVFB_PID=""
XVFB_START_TIMEOUT=30

xvfb_start() {
    local dir=$1 screen=$2
    shift 2
    local fdfile="$dir/displayfd" i status=0
    : >"$fdfile"
    # -displayfd picks a free display number and writes it once the server listens. Without
    # -auth it takes local connections from every user (an unprivileged daemon's too);
    # -nolisten tcp keeps it off the network.
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset "$@" 3>"$fdfile" \
        >"$dir/xvfb.log" 2>&1 &
    XVFB_PID=$!
    for ((i = 0; i < XVFB_START_TIMEOUT * 10; i++)); do
        [[ -s "$fdfile" ]] && break
        if ! kill -0 "$XVFB_PID" 2>/dev/null; then
            wait "$XVFB_PID" || status=$?
            XVFB_PID=""
            echo "$(basename "$0"): Xvfb ended with status $status before it listened:" >&2
            cat "$dir/xvfb.log" >&2
            return 1
        fi
        sleep 0.1
    done
    if [[ ! -s "$fdfile" ]]; then
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
        XVFB_PID=""
        echo "$(basename "$0"): Xvfb did not listen within $XVFB_START_TIMEOUT s:" >&2
        cat "$dir/xvfb.log" >&2
        return 1
    fi
    DISPLAY=":$(tr -d '[:space:]' <"$fdfile")"
    export DISPLAY
}
