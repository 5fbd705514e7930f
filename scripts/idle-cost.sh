#!/usr/bin/env bash
# What the program costs while it waits for idleness, which is nearly all of its days.
#
#   bash scripts/idle-cost.sh [SECONDS]        (default 60)
#
# Starts a fresh headless sway (pixman renderer, one 1920 x 1080 output, no input devices) and
# mizuvane --idle 86400 on it, as the user's service runs it, waits IDLE_WARMUP seconds (default
# 3) for it to settle, then reads its CPU time (the scheduler's, in nanoseconds, from
# /proc/PID/schedstat: clock ticks are too coarse for what this measures) and sway's over the next
# SECONDS. Prints CPU seconds a minute, the program's memory at the start and the end of the
# window, and the goal: the program under 0.01 CPU seconds a minute. Not a test: it prints figures
# and judges none; it ends with status 1 only when the program ended during the window.
#
# Settings: MIZUVANE_NATIVE (the program; default: the linux preset's, built first).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

seconds=${1:-60}
warmup=${IDLE_WARMUP:-3}
if [[ ! "$seconds" =~ ^[1-9][0-9]*$ || ! "$warmup" =~ ^[0-9]+$ ]]; then
    echo "usage: idle-cost.sh [SECONDS] (whole seconds; IDLE_WARMUP whole seconds)" >&2
    exit 2
fi
for tool in sway swaymsg setpriv; do
    if ! command -v "$tool" >/dev/null; then
        echo "idle-cost.sh: missing $tool (bash scripts/setup.sh installs it)" >&2
        exit 1
    fi
done

# shellcheck source=scripts/proc-figures.sh
source scripts/proc-figures.sh
# shellcheck source=scripts/sway-session.sh
source scripts/sway-session.sh
program=$(native_program)

sway_session "$program"

# CPU time in nanoseconds, all of the process's threads.
cpu_ns() {
    local total=0 task
    for task in /proc/"$1"/task/*; do
        read -r ns _ <"$task/schedstat" || ns=0
        total=$((total + ns))
    done
    echo "$total"
}
per_minute_ns() { awk -v n="$1" -v s="$2" 'BEGIN {printf "%.4f", n / 1e9 * 60 / s}'; }

start_sway 1920x1080 0
as_user "$work/mizuvane" --idle 86400 2>"$work/program.err" &
shell=$!
sleep "$warmup"
# The program runs under the background shell that started it as the user.
pid=$(pgrep -f -n "^$work/mizuvane --idle" || true)
if [[ -z "$pid" ]]; then
    wait "$shell" || true
    echo "idle-cost.sh: the program ended at once: $(cat "$work/program.err")" >&2
    exit 1
fi
if ! kill -0 "$pid" 2>/dev/null; then
    echo "idle-cost.sh: the program ended at once: $(cat "$work/program.err")" >&2
    exit 1
fi
program_before=$(cpu_ns "$pid")
sway_before=$(cpu_ns "$sway_pid")
memory_before=$(rss_kib "$pid")
sleep "$seconds"
if ! kill -0 "$pid" 2>/dev/null; then
    echo "idle-cost.sh: the program ended during the window: $(cat "$work/program.err")" >&2
    exit 1
fi
program_spent=$(($(cpu_ns "$pid") - program_before))
sway_spent=$(($(cpu_ns "$sway_pid") - sway_before))
memory_after=$(rss_kib "$pid")
kill -TERM "$pid"
status=0
wait "$shell" || status=$?
pid=""

echo "mizuvane --idle 86400, waiting on a headless sway at 1920x1080 for $seconds s"
echo "  program: $(per_minute_ns "$program_spent" "$seconds") CPU s a minute" \
    "(goal: under 0.01); resident $memory_before -> $memory_after KiB"
echo "  sway:    $(per_minute_ns "$sway_spent" "$seconds") CPU s a minute"
echo "  SIGTERM -> status $status"
