#!/usr/bin/env bash
# Long run of the native program: what it costs over time as a display mode on a full-HD screen.
#
#   bash scripts/native-longrun.sh [MINUTES]        (default 10)
#
# Builds the linux preset (optimised, no sanitizers), starts a private Xvfb at 1920 x 1080 and runs
# the program there with --root for MINUTES, printing once a minute its CPU seconds (user + system,
# from /proc) in that minute and in all, and its resident memory; the X server's CPU seconds are
# printed beside them, since putting each picture also costs the server. Then it ends the program
# with SIGTERM, as the daemon does, and prints its exit status. Not a test: it prints figures
# against the goal (memory flat after the first minute) and judges none; what the CPU seconds
# should be is judged beside Debian's galaxy by native-peers.sh, since the machine moves them.
#
# Settings: MIZUVANE_NATIVE (the program; default: the linux preset's, built first),
# LONGRUN_INTERVAL (seconds between two samples, default 60), LONGRUN_SIZE (the screen, default
# 1920x1080).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

minutes=${1:-10}
interval=${LONGRUN_INTERVAL:-60}
size=${LONGRUN_SIZE:-1920x1080}
if [[ ! "$minutes" =~ ^[1-9][0-9]*$ || ! "$interval" =~ ^[1-9][0-9]*$ ||
    ! "$size" =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]]; then
    echo "usage: native-longrun.sh [MINUTES] (whole minutes; LONGRUN_INTERVAL whole seconds;" \
        "LONGRUN_SIZE WIDTHxHEIGHT)" >&2
    exit 2
fi
# shellcheck source=scripts/proc-figures.sh
source scripts/proc-figures.sh
program=$(native_program)
samples=$(((minutes * 60 + interval - 1) / interval))

native_session

xvfb_start "$work" "${size}x24" || exit 1
unset XSCREENSAVER_WINDOW

echo "program: $program --root on Xvfb $DISPLAY at $size, $minutes min"
"$program" --root 2>"$work/program.err" &
pid=$!
sleep 1
if ! kill -0 "$pid" 2>/dev/null; then
    echo "native-longrun.sh: the program ended at once:" >&2
    cat "$work/program.err" >&2
    exit 1
fi
start_cpu=$(cpu_ticks "$pid")
start_x=$(cpu_ticks "$XVFB_PID")
last_cpu=$start_cpu
echo "start-up: $(seconds_of "$start_cpu") CPU s, $(rss_kib "$pid") KiB resident"
printf '%8s %10s %10s %10s %12s %10s\n' minute "RSS KiB" "anon KiB" "CPU s" "CPU s/min" "Xvfb s"
first_rss=""
first_anon=""
for ((i = 1; i <= samples; i++)); do
    sleep "$interval"
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "native-longrun.sh: the program ended by itself:" >&2
        cat "$work/program.err" >&2
        exit 1
    fi
    now_cpu=$(cpu_ticks "$pid")
    rss=$(rss_kib "$pid")
    anon=$(anon_kib "$pid")
    [[ -n "$first_rss" ]] || first_rss=$rss
    [[ -n "$first_anon" ]] || first_anon=$anon
    printf '%8s %10s %10s %10s %12s %10s\n' \
        "$(awk -v s=$((i * interval)) 'BEGIN {printf "%.1f", s / 60}')" "$rss" "$anon" \
        "$(seconds_of $((now_cpu - start_cpu)))" \
        "$(per_minute $((now_cpu - last_cpu)) "$interval")" \
        "$(seconds_of $(($(cpu_ticks "$XVFB_PID") - start_x)))"
    last_cpu=$now_cpu
done
awk -v t=$((now_cpu - start_cpu)) -v x=$(($(cpu_ticks "$XVFB_PID") - start_x)) -v hz="$tick" \
    -v s=$((samples * interval)) -v a="$first_rss" -v b="$rss" -v c="$first_anon" -v d="$anon" 'BEGIN {
    printf "over the run: %.2f CPU s a minute, %.2f with the X server (goal: at most 0.4 of" \
        " galaxy'"'"'s, see native-peers.sh)\n", t / hz * 60 / s, (t + x) / hz * 60 / s
    printf "from the first sample to the last (goal: flat): resident %d to %d KiB (%+d), of it" \
        " anonymous %d to %d KiB (%+d)\n", a, b, b - a, c, d, d - c}'

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=""
echo "SIGTERM: the program ended with status $status"
