#!/usr/bin/env bash
# What the web page costs in a browser, in one go.
#
#   bash scripts/web-cost.sh [SECONDS]        (default 30)
#
# Builds the web preset and runs Debian's Chromium headless (software drawing, as --disable-gpu
# makes it) at 1920 x 1080, fresh each time, with: a blank page, the browser alone; two pages that
# show what any 20 frames a second cost the browser whatever they draw (an 800 x 600 canvas scaled
# as the page scales it, with an animation frame every 50 ms that changes nothing, or one pixel);
# the page as it is, writing each frame's changed rectangles; the same page writing the whole
# frame every tick (?paint=whole); and the page with its window minimised, hidden. Each gets
# WEB_COST_WARMUP
# seconds to start, then the CPU seconds (user + system, from /proc) of the browser's whole
# process tree are read over the next SECONDS, with the frames the page drew meanwhile. Prints a
# table of CPU seconds a minute and the goals: the page at most half of the whole-frame page, and
# nothing more than the blank page while hidden. Not a test: it prints figures and judges none.
#
# Settings: WEB_COST_WARMUP (seconds skipped at each start, default 3).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

seconds=${1:-30}
warmup=${WEB_COST_WARMUP:-3}
if [[ $# -gt 1 || ! "$seconds" =~ ^[1-9][0-9]*$ || ! "$warmup" =~ ^[0-9]+$ ]]; then
    echo "usage: web-cost.sh [SECONDS] (whole seconds; WEB_COST_WARMUP whole seconds)" >&2
    exit 2
fi
for tool in chromium python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "web-cost.sh: missing $tool (bash scripts/setup.sh installs it)" >&2
        exit 1
    fi
done

cmake --preset web >/dev/null
cmake --build --preset web -j2 >/dev/null
python3 scripts/web_cost.py "$seconds" "$warmup" build/web/mizuvane.html
