#!/usr/bin/env bash
# Long run under Wine: what the saver costs over time, against the floor program (the least that
# an exclusive 800 x 600 x 8 program flipping at 20 frames a second costs under Wine).
#
#   bash scripts/longrun.sh [MINUTES]        (default 10)
#
# Runs the saver headless for MINUTES, printing once a minute its resident memory and CPU seconds
# (of the Windows process itself: the wine launcher becomes that process), then the same for the
# floor, and the ratio of their CPU time. The wineserver's and Xvfb's CPU seconds are printed
# beside them, since flips also cost the X server. Not a test: it prints figures and judges none.
#
# Settings: MIZUVANE_SCR and MIZUVANE_FLOOR (the programs; default: the Windows build's),
# LONGRUN_INTERVAL (seconds between two samples, default 60), MIZUVANE_WINE_RENDERER (gl or gdi,
# see wine-session.sh: the cost of the same program differs many times between the two).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

minutes=${1:-10}
interval=${LONGRUN_INTERVAL:-60}
if (($# > 1)) || [[ ! "$minutes" =~ ^[1-9][0-9]*$ || ! "$interval" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: longrun.sh [MINUTES] (whole minutes; LONGRUN_INTERVAL whole seconds)" >&2
    exit 2
fi
saver=$(realpath -m "${MIZUVANE_SCR:-build/windows/mizuvane.scr}")
floor=$(realpath -m "${MIZUVANE_FLOOR:-build/windows/tools/windows/floor/floor.exe}")
for program in "$saver" "$floor"; do
    if [[ ! -f "$program" ]]; then
        echo "longrun.sh: $program does not exist (cmake --preset windows &&" \
            "cmake --build --preset windows)" >&2
        exit 1
    fi
done
CPU_saver=0
CPU_floor=0
samples=$(((minutes * 60 + interval - 1) / interval))

# shellcheck source=scripts/wine-session.sh
source scripts/wine-session.sh
wine_session_start xvfb
wine_session_desktop
echo "Wine renderer: ${MIZUVANE_WINE_RENDERER:-gl}"

# shellcheck source=scripts/proc-figures.sh
source scripts/proc-figures.sh

# The wineserver of this prefix: its working directory is the server folder named after the
# prefix's device and inode.
wineserver_pid() {
    local dir pid
    dir=$(printf 'server-%s-%x' "$(stat -c %D "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")
    for pid in $(pgrep -x wineserver64 || true) $(pgrep -x wineserver || true); do
        if [[ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" == */"$dir" ]]; then
            echo "$pid"
            return
        fi
    done
    echo 0
}

# measure NAME PROGRAM: runs PROGRAM /s for the whole time and sets CPU_<NAME> to the process's
# CPU seconds from its first frame to the end of the run.
measure() {
    local name=$1 program=$2 pid server i
    echo
    echo "== $name: $program, $minutes min"
    wine "$program" /s &
    pid=$!
    if ! wine_session_poll 60 wine_session_desktop_is 800x600; then
        echo "longrun.sh: $name did not set 800 x 600 within 60 s" >&2
        kill "$pid" 2>/dev/null || true
        return 1
    fi
    server=$(wineserver_pid)
    local start_cpu start_server start_x last_cpu now_cpu
    start_cpu=$(cpu_ticks "$pid")
    start_server=$(cpu_ticks "$server")
    start_x=$(cpu_ticks "$WINE_SESSION_XVFB_PID")
    last_cpu=$start_cpu
    echo "start-up: $(seconds_of "$start_cpu") CPU s, $(($(rss_kib "$pid") / 1024)) MiB resident"
    printf '%8s %12s %12s %12s %14s %10s\n' \
        minute "RSS MiB" "CPU s" "CPU s/min" "wineserver s" "Xvfb s"
    for ((i = 1; i <= samples; i++)); do
        sleep "$interval"
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "longrun.sh: $name ended by itself" >&2
            return 1
        fi
        now_cpu=$(cpu_ticks "$pid")
        printf '%8s %12s %12s %12s %14s %10s\n' \
            "$(awk -v s=$((i * interval)) 'BEGIN {printf "%.1f", s / 60}')" \
            "$(awk -v k="$(rss_kib "$pid")" 'BEGIN {printf "%.1f", k / 1024}')" \
            "$(seconds_of $((now_cpu - start_cpu)))" \
            "$(awk -v t=$((now_cpu - last_cpu)) -v hz="$tick" -v s="$interval" \
                'BEGIN {printf "%.2f", t / hz * 60 / s}')" \
            "$(seconds_of $(($(cpu_ticks "$server") - start_server)))" \
            "$(seconds_of $(($(cpu_ticks "$WINE_SESSION_XVFB_PID") - start_x)))"
        last_cpu=$now_cpu
    done
    printf -v "CPU_$name" '%s' $((now_cpu - start_cpu))
    xdotool key x
    if ! wine_session_poll 20 bash -c "! kill -0 $pid 2>/dev/null"; then
        echo "longrun.sh: $name did not end on a key press" >&2
        kill "$pid" 2>/dev/null || true
    fi
    wait "$pid" || true
}

measure saver "$saver"
measure floor "$floor"
echo
if ((CPU_floor > 0)); then
    awk -v s="$CPU_saver" -v f="$CPU_floor" -v hz="$tick" 'BEGIN {
        printf "CPU over the run: saver %.2f s, floor %.2f s, ratio %.2f\n", s / hz, f / hz, s / f}'
else
    echo "The floor used no measurable CPU time; no ratio."
fi
