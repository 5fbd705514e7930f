#!/usr/bin/env bash
# What the program costs on Wayland beside what a user runs there otherwise, in one go.
#
#   bash scripts/wayland-peers.sh [SECONDS]        (default 60)
#
# Runs, one at a time, each on a fresh headless sway (pixman renderer) with one output at
# 1920 x 1080 and then 3840 x 2160: the program, on the compositor's own protocols, and Debian's
# galaxy --count 3 (xscreensaver-data) in a window that sway makes full-screen on Xwayland, as a
# user would run a display mode there. Each one gets PEERS_WARMUP seconds to start, then its CPU
# seconds (user + system, from /proc) and those of sway and Xwayland are read over the next
# SECONDS, with the program's anonymous memory at the start and the end of that window. A few
# screenshots a second apart afterwards show whether it still draws. Prints a table of CPU
# seconds a minute and the goal: the program, with the compositor, at most a quarter of galaxy's
# sum at each size. Not a test: it prints figures and judges none; it ends with status 1 only when
# a program ended before its window was over (its row says "died", its messages go to stderr).
#
# sway refuses to run as root: as root, sway and the programs run as the user nobody.
#
# Settings: MIZUVANE_NATIVE (the program; default: the linux preset's, built first),
# PEERS_WARMUP (seconds skipped at each start, default 3), PEERS_SHOTS (screenshots after the
# window, default 6), PEERS_SIZES (default "1920x1080 3840x2160").
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

seconds=${1:-60}
warmup=${PEERS_WARMUP:-3}
shots=${PEERS_SHOTS:-6}
read -r -a sizes <<<"${PEERS_SIZES:-1920x1080 3840x2160}"
if [[ ! "$seconds" =~ ^[1-9][0-9]*$ || ! "$warmup" =~ ^[0-9]+$ ||
    ! "$shots" =~ ^([2-9]|[1-9][0-9])$ ]]; then
    echo "usage: wayland-peers.sh [SECONDS] (whole seconds; PEERS_WARMUP whole seconds;" \
        "PEERS_SHOTS 2 to 99)" >&2
    exit 2
fi
for size in "${sizes[@]}"; do
    if [[ ! "$size" =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]]; then
        echo "wayland-peers.sh: not a size: '$size' (PEERS_SIZES holds sizes like 1920x1080)" >&2
        exit 2
    fi
done

galaxy=/usr/libexec/xscreensaver/galaxy
for tool in sway swaymsg grim Xwayland setpriv md5sum "$galaxy"; do
    if ! command -v "$tool" >/dev/null; then
        echo "wayland-peers.sh: missing $tool (bash scripts/setup.sh installs it)" >&2
        exit 1
    fi
done

# shellcheck source=scripts/proc-figures.sh
source scripts/proc-figures.sh
# shellcheck source=scripts/sway-session.sh
source scripts/sway-session.sh
program=$(native_program)

sway_session "$program"

now_ns() { date +%s%N; }

# The Xwayland of the running sway, or nothing. sway starts it detached, so it is found by the
# runtime folder in its environment.
session_xwayland() {
    local proc
    for proc in /proc/[0-9]*; do
        [[ "$(cat "$proc/comm" 2>/dev/null)" == Xwayland ]] || continue
        if tr '\0' '\n' 2>/dev/null <"$proc/environ" | grep -qx "XDG_RUNTIME_DIR=$run"; then
            basename "$proc"
            return
        fi
    done
}

# How many of the pairs of screenshots, taken a second apart, differ.
changes() {
    local last="" shot count=0 i
    for ((i = 0; i < shots; i++)); do
        ((i == 0)) || sleep 1
        shot=$(as_user grim -t ppm - | md5sum)
        [[ -n "$last" && "$shot" != "$last" ]] && count=$((count + 1))
        last=$shot
    done
    echo "$count"
}

died=0
declare -A sums=()
row_format='%-10s %-9s %8s %8s %8s %8s %15s %8s\n'

# measure SIZE NAME XWAYLAND COMMAND: starts COMMAND (a shell command line) from sway, which
# gives it the session's environment, on a fresh sway of SIZE, and prints its row.
measure() {
    local size=$1 name=$2 xwayland=$3 command=$4
    local t0 t1 p0 p1 s0 s1 w0 w1 m0 m1 window prog comp xw sum moved xpid=""
    start_sway "$size" "$xwayland" || return 1
    # sway starts this script with the session's environment; it writes its id and becomes the
    # program.
    printf '#!/bin/sh\necho $$ >%s/pid\nexec %s 2>>%s/err\n' "$run" "$command" "$run" >"$run.sh"
    chmod 755 "$run.sh"
    as_user swaymsg exec "$run.sh" >/dev/null
    for _ in $(seq 100); do
        [[ -s "$run/pid" ]] && break
        sleep 0.1
    done
    pid=$(cat "$run/pid" 2>/dev/null || true)
    sleep "$warmup"
    ((xwayland)) && xpid=$(session_xwayland)
    t0=$(now_ns)
    p0=$(cpu_ticks "${pid:-0}")
    s0=$(cpu_ticks "$sway_pid")
    w0=$(cpu_ticks "${xpid:-0}")
    m0=$(anon_kib "${pid:-0}")
    sleep "$seconds"
    p1=$(cpu_ticks "${pid:-0}")
    s1=$(cpu_ticks "$sway_pid")
    w1=$(cpu_ticks "${xpid:-0}")
    m1=$(anon_kib "${pid:-0}")
    t1=$(now_ns)
    if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
        moved="$(changes)/$((shots - 1))"
        window=$(awk -v n=$((t1 - t0)) 'BEGIN {printf "%.3f", n / 1e9}')
        prog=$(per_minute $((p1 - p0)) "$window")
        comp=$(per_minute $((s1 - s0)) "$window")
        xw=-
        [[ -n "$xpid" ]] && xw=$(per_minute $((w1 - w0)) "$window")
        sum=$(awk -v a="$prog" -v b="$comp" -v c="$xw" 'BEGIN {printf "%.2f", a + b + c}')
        sums[$size,$name]=$sum
        # shellcheck disable=SC2059  # the format is the table's
        printf "$row_format" "$size" "$name" "$prog" "$comp" "$xw" "$sum" "$m0 -> $m1" "$moved"
    else
        # shellcheck disable=SC2059
        printf "$row_format" "$size" "$name" died - - - - -
        died=$((died + 1))
        echo "wayland-peers.sh: $name ended by itself at $size:" >&2
        cat "$run/err" >&2 2>/dev/null || true
    fi
    if [[ -n "$pid" ]]; then kill -TERM "$pid" 2>/dev/null || true; fi
    pid=""
    end_sway
}

echo "program: $program"
echo "each alone on a fresh headless sway (pixman) with one output, as $user: $warmup s of" \
    "start-up skipped, then CPU seconds (user + system) over $seconds s; load average at the" \
    "start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
# shellcheck disable=SC2059
printf "$row_format" size name program sway Xwayland sum "memory KiB" changed
echo "  (CPU seconds a minute; memory: the program's anonymous memory at the start and the end of" \
    "the window; changed: of the $((shots - 1)) pairs of screenshots a second apart after the" \
    "window, how many differ)"
for size in "${sizes[@]}"; do
    measure "$size" mizuvane 0 "$work/mizuvane"
    measure "$size" galaxy 1 "$galaxy --count 3"
done

echo
for size in "${sizes[@]}"; do
    ours=${sums[$size,mizuvane]:-}
    theirs=${sums[$size,galaxy]:-}
    ratio=-
    if [[ -n "$ours" && -n "$theirs" ]]; then
        ratio=$(awk -v o="$ours" -v g="$theirs" 'BEGIN {
            if (g > 0) printf "%.2f", o / g; else print "-"}')
    fi
    echo "goal at $size: mizuvane at most 0.25 of galaxy's sum (now ${ours:-not measured}" \
        "against ${theirs:-not measured}: $ratio)"
done
((died == 0)) || exit 1
