#!/usr/bin/env bash
# What the native program costs beside Debian's own display modes, in one go.
#
#   bash scripts/native-peers.sh [SECONDS]        (default 30)
#
# Builds the linux preset (optimised, no sanitizers) and runs, one at a time, each on a fresh
# private Xvfb of depth 24 at 1920 x 1080 and then 3840 x 2160: the program and the display modes
# galaxy, swirl, popsquares and abstractile from xscreensaver-data, all with --root and their
# default settings but galaxy's count: 3, the middle of its default, which draws 1 to 5 galaxies at
# random and so moves its cost up to five times from run to run. Each one gets PEERS_WARMUP seconds
# to start, then its CPU seconds (user + system, from /proc) and the X server's are read over the
# next SECONDS. After that window a few screenshots a second apart show whether it still draws: a
# mode that changes the picture between every two of them animates continuously. Prints a table of
# CPU seconds a minute (program, X server, their sum, and the sum's ratio to the program's at the
# same size), then the goals for the program: at most 0.25 of galaxy's at each size. Not a test: it
# prints figures and judges none; it ends with status 1 only when a program ended before its window
# was over (its row says "died", its messages go to stderr).
#
# Settings: MIZUVANE_NATIVE (the program; default: the linux preset's, built first),
# PEERS_WARMUP (seconds skipped at each start, default 3), PEERS_SHOTS (screenshots after the
# window, default 11: abstractile lingers 3 s on each finished screen, which ten seconds catch),
# PEERS_SIZES (default "1920x1080 3840x2160"), PEERS_MODES (the display modes beside it, default
# "galaxy swirl popsquares abstractile"; galaxy gives the goal's ratio).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

seconds=${1:-30}
warmup=${PEERS_WARMUP:-3}
shots=${PEERS_SHOTS:-11}
read -r -a sizes <<<"${PEERS_SIZES:-1920x1080 3840x2160}"
if [[ ! "$seconds" =~ ^[1-9][0-9]*$ || ! "$warmup" =~ ^[0-9]+$ || ! "$shots" =~ ^([2-9]|[1-9][0-9])$ ]]; then
    echo "usage: native-peers.sh [SECONDS] (whole seconds; PEERS_WARMUP whole seconds;" \
        "PEERS_SHOTS 2 to 99)" >&2
    exit 2
fi
for size in "${sizes[@]}"; do
    if [[ ! "$size" =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]]; then
        echo "native-peers.sh: not a size: '$size' (PEERS_SIZES holds sizes like 1920x1080)" >&2
        exit 2
    fi
done

modes=/usr/libexec/xscreensaver
read -r -a peers <<<"${PEERS_MODES:-galaxy swirl popsquares abstractile}"
for tool in Xvfb import md5sum "${peers[@]/#/$modes/}"; do
    if ! command -v "$tool" >/dev/null; then
        echo "native-peers.sh: missing $tool (bash scripts/setup.sh installs it)" >&2
        exit 1
    fi
done

# shellcheck source=scripts/proc-figures.sh
source scripts/proc-figures.sh
program=$(native_program)

native_session
unset XSCREENSAVER_WINDOW

now_ns() { date +%s%N; }

# How many of the pairs of screenshots of the root window, taken a second apart, differ.
changes() {
    local last="" shot count=0 i
    for ((i = 0; i < shots; i++)); do
        ((i == 0)) || sleep 1
        shot=$(import -window root -depth 8 rgb:- | md5sum)
        [[ -n "$last" && "$shot" != "$last" ]] && count=$((count + 1))
        last=$shot
    done
    echo "$count"
}

died=0
declare -A ours=()
declare -A galaxy=()
declare -A moving=()
row_format='%-10s %-12s %10s %10s %10s %8s %8s\n'

# measure SIZE NAME COMMAND...: runs COMMAND --root alone on a fresh Xvfb of SIZE and prints its row.
measure() {
    local size=$1 name=$2
    shift 2
    local err="$work/$name-$size.err" t0 t1 p0 p1 x0 x1 window prog server sum ratio status moved
    xvfb_start "$work" "${size}x24" || return 1
    "$@" --root 2>"$err" &
    pid=$!
    sleep "$warmup"
    t0=$(now_ns)
    p0=$(cpu_ticks "$pid")
    x0=$(cpu_ticks "$XVFB_PID")
    sleep "$seconds"
    p1=$(cpu_ticks "$pid")
    x1=$(cpu_ticks "$XVFB_PID")
    t1=$(now_ns)
    if kill -0 "$pid" 2>/dev/null; then
        moved="$(changes)/$((shots - 1))"
        kill -TERM "$pid"
        wait "$pid" 2>/dev/null || true
        pid=""
        window=$(awk -v n=$((t1 - t0)) 'BEGIN {printf "%.3f", n / 1e9}')
        prog=$(per_minute $((p1 - p0)) "$window")
        server=$(per_minute $((x1 - x0)) "$window")
        sum=$(awk -v a="$prog" -v b="$server" 'BEGIN {printf "%.2f", a + b}')
        [[ "$name" == mizuvane ]] && ours[$size]=$sum
        [[ "$name" == galaxy ]] && galaxy[$size]=$sum
        ratio=-
        if [[ -n "${ours[$size]:-}" ]]; then
            ratio=$(awk -v s="$sum" -v o="${ours[$size]}" 'BEGIN {
                if (o > 0) printf "%.2f", s / o; else print "-"}')
        fi
        [[ "$moved" == "$((shots - 1))/$((shots - 1))" ]] && moving[$size]+=" $name"
        # shellcheck disable=SC2059  # the format is the table's
        printf "$row_format" "$size" "$name" "$prog" "$server" "$sum" "$ratio" "$moved"
    else
        status=0
        wait "$pid" || status=$?
        pid=""
        # shellcheck disable=SC2059
        printf "$row_format" "$size" "$name" died - - - -
        died=$((died + 1))
        echo "native-peers.sh: $name ended by itself with status $status at $size:" >&2
        cat "$err" >&2
    fi
    kill "$XVFB_PID"
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
}

echo "program: $program"
echo "each alone on a fresh Xvfb (depth 24) with --root: $warmup s of start-up skipped, then" \
    "CPU seconds (user + system) over $seconds s; load average at the start: $(cut -d' ' -f1-3 \
    /proc/loadavg)"
echo
# shellcheck disable=SC2059
printf "$row_format" size name "program" "X server" sum ratio changed
echo "  (CPU seconds a minute; changed: of the $((shots - 1)) pairs of screenshots a second" \
    "apart after the window, how many differ)"
for size in "${sizes[@]}"; do
    measure "$size" mizuvane "$program"
    for peer in "${peers[@]}"; do
        if [[ "$peer" == galaxy ]]; then
            measure "$size" "$peer" "$modes/$peer" --count 3
        else
            measure "$size" "$peer" "$modes/$peer"
        fi
    done
done

echo
for size in "${sizes[@]}"; do
    echo "animate continuously at $size:${moving[$size]:- none}"
done
for size in "${sizes[@]}"; do
    share=$(awk -v o="${ours[$size]:-}" -v g="${galaxy[$size]:-}" 'BEGIN {
        if (o != "" && g > 0) printf "%.2f", o / g; else print "not measured"}')
    echo "goal at $size: mizuvane, program + server, at most 0.25 of galaxy --count 3's (now $share)"
done
((died == 0)) || exit 1
