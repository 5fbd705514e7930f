# shellcheck shell=bash
# What a running process costs, read from /proc, and the private X server and native program that
# the cost scripts measure: sourced by the long-run scripts and native-peers.sh.

tick=$(getconf CLK_TCK)

# CPU time of a process in clock ticks (user + system, all its threads), or 0 when it is gone.
cpu_ticks() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || {
        echo 0
        return
    }
    # The name in parentheses may hold blanks: count the fields after its closing parenthesis.
    stat=${stat##*) }
    read -r -a fields <<<"$stat"
    echo $((fields[11] + fields[12]))
}

# Resident memory in KiB: all of it, and the anonymous part (heap, stack, buffers), which is the
# part that grows with a leak. The rest is mostly pages of the program and its libraries, mapped as
# they are first used.
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
anon_kib() { awk '/^RssAnon:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }

# Clock ticks as seconds, two decimals.
seconds_of() { awk -v t="$1" -v hz="$tick" 'BEGIN {printf "%.2f", t / hz}'; }

# Clock ticks spent over SECONDS as CPU seconds a minute, two decimals.
per_minute() { awk -v t="$1" -v hz="$tick" -v s="$2" 'BEGIN {printf "%.2f", t / hz * 60 / s}'; }

# The native program to measure: $MIZUVANE_NATIVE, or the linux preset's (optimised, no
# sanitizers), built first. Prints its full path.
native_program() {
    if [[ -z "${MIZUVANE_NATIVE:-}" ]]; then
        cmake --preset linux >/dev/null || return 1
        cmake --build --preset linux -j2 --target mizuvane >/dev/null || return 1
        MIZUVANE_NATIVE=build/linux/src/app/mizuvane
    fi
    realpath "$MIZUVANE_NATIVE"
}

# The private X server: xvfb_start sets XVFB_PID.
# shellcheck source=scripts/xvfb.sh
source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"

# native_session: sets $work to a scratch folder and $pid (the measured program's id, which the
# script keeps there) to none, and ends, on the script's exit, the program and the X server that
# are still running and removes the folder.
native_session() {
    work=$(mktemp -d)
    pid=""
    trap _native_session_end EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}
_native_session_end() {
    [[ -n "$pid" ]] && kill "$pid" 2>/dev/null
    [[ -n "$XVFB_PID" ]] && kill "$XVFB_PID" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
