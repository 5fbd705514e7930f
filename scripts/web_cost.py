#!/usr/bin/env python3
"""The measuring part of scripts/web-cost.sh, which says what it does.

    web_cost.py SECONDS WARMUP PAGE
"""

import base64
import os
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "web"))
from browser import Chromium  # noqa: E402

WIDTH, HEIGHT = 1920, 1080
TICK = os.sysconf("SC_CLK_TCK")

# What any page that shows a new picture every 50 ms costs the browser, whatever it draws: the
# page's canvas, scaled as the page scales it, and an animation frame asked for every 50 ms that
# changes nothing, or one pixel.
FLOOR = """<!DOCTYPE html><html><body style="margin:0;height:100vh;background:#000;overflow:hidden">
<canvas width="800" height="600" style="position:absolute;left:240px;width:1440px;height:1080px;
image-rendering:pixelated"></canvas><script>
const context = document.querySelector("canvas").getContext("2d", {alpha: false});
const pixel = new ImageData(new Uint8ClampedArray([255, 255, 255, 255]), 1, 1);
let n = 0;
function tick() {
  requestAnimationFrame(() => {
    if (DRAW) context.putImageData(pixel, n++ % 800, 0);
    setTimeout(tick, 50);
  });
}
tick();
</script></body></html>"""


def floor_page(draw):
    return "data:text/html;base64," + base64.b64encode(
        FLOOR.replace("DRAW", "true" if draw else "false").encode()).decode()


def tree_ticks(root):
    """CPU clock ticks (user + system) of `root` and every process below it, and of those of its
    children that have ended and been waited for."""
    parents, ticks = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()  # after the name, which may hold blanks
        pid = int(entry)
        parents[pid] = int(fields[1])
        ticks[pid] = int(fields[11]) + int(fields[12])
        if pid == root:
            ticks[pid] += int(fields[13]) + int(fields[14])
    total = 0
    for pid, tick in ticks.items():
        walk = pid
        while walk not in (0, 1, root) and walk in parents:
            walk = parents[walk]
        if walk == root:
            total += tick
    return total


def measure(url, seconds, warmup, hidden=False):
    """CPU seconds a minute of the browser showing `url`, and the frames the page drew."""
    with Chromium(WIDTH, HEIGHT) as browser:
        browser.call("Emulation.setDeviceMetricsOverride",
                     {"width": WIDTH, "height": HEIGHT, "deviceScaleFactor": 1, "mobile": False})
        browser.open(url)
        if hidden:
            target = [t for t in browser.call("Target.getTargets", page=False)["targetInfos"]
                      if t["type"] == "page"][0]["targetId"]
            window = browser.call("Browser.getWindowForTarget", {"targetId": target},
                                  page=False)["windowId"]
            time.sleep(1)
            browser.call("Browser.setWindowBounds",
                         {"windowId": window, "bounds": {"windowState": "minimized"}}, page=False)
        time.sleep(warmup)
        frame = "window.mizuvane ? window.mizuvane.frame : 0"
        first_frame, start, first = browser.evaluate(frame), time.monotonic(), \
            tree_ticks(browser.process.pid)
        time.sleep(seconds)
        last, end, last_frame = tree_ticks(browser.process.pid), time.monotonic(), \
            browser.evaluate(frame)
        return (last - first) / TICK * 60 / (end - start), last_frame - first_frame


def main():
    seconds, warmup, page = int(sys.argv[1]), int(sys.argv[2]), pathlib.Path(sys.argv[3])
    url = page.resolve().as_uri() + "?seed=1"
    print(f"page: {page} ({page.stat().st_size} bytes); headless Chromium at {WIDTH} x {HEIGHT}, "
          f"fresh for each row: {warmup} s of start-up skipped, then the CPU seconds (user + "
          f"system) of its whole process tree over {seconds} s; load average at the start: "
          f"{' '.join(open('/proc/loadavg').read().split()[:3])}")
    print()
    rows = [("blank page (the browser alone)", "about:blank", False),
            ("a frame every 50 ms, drawing nothing", floor_page(False), False),
            ("a frame every 50 ms, one pixel each", floor_page(True), False),
            ("the page (changed rectangles)", url, False),
            ("whole frame every tick", url + "&paint=whole", False),
            ("the page, hidden", url, True)]
    results = {}
    print(f"{'':38} {'CPU s a minute':>15} {'frames':>7} {'ratio':>6}")
    for name, address, hidden in rows:
        cpu, frames = measure(address, seconds, warmup, hidden)
        results[name] = cpu
        whole = results.get("whole frame every tick")
        ratio = f"{cpu / whole:.2f}" if whole else "-"
        print(f"{name:38} {cpu:15.2f} {frames:7d} {ratio:>6}")
    page_cpu, whole = results["the page (changed rectangles)"], results["whole frame every tick"]
    hidden_cpu, blank = results["the page, hidden"], results["blank page (the browser alone)"]
    print()
    print(f"goal: the page at most half of the whole-frame page: {page_cpu / whole:.2f} of it, "
          f"{'met' if page_cpu <= whole / 2 else 'not met'}")
    print(f"goal: nothing while hidden: {hidden_cpu - blank:+.2f} CPU s a minute against the "
          "blank page")


if __name__ == "__main__":
    main()
