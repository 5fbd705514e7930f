#!/usr/bin/env python3
"""The page in real browsers, from file://, against the native core's frames.

    browser_test.py chromium|firefox PAGE HOST_FRAMES

chromium (Debian's, headless, over the DevTools protocol): the canvas equals the host's frame,
read back pixel for pixel, and a screenshot of the page at 1600 x 1200 shows it at twice its size
exactly; only the changed parts of frames are written; the page keeps time, catches up at most a
few frames after a stall and never fast-forwards; it stops while hidden or paused by a wallpaper
host and takes up where it was; a click shows it full screen with no cursor, and there a key, a
click or a movement past the saver's rule ends it, while a smaller one does not; as a wallpaper
it does nothing on a click.

firefox (Firefox ESR, headless, over Marionette): the page plays and shows the host's frame.

Ends with status 1 when a check fails, naming it and what it saw.
"""

import base64
import pathlib
import subprocess
import sys
import time

from browser import BrowserError, Chromium, Firefox

WIDTH, HEIGHT = 800, 600
SEED = 7
# Frames before the first card change, at frame 135, are the same for every seed.
SEEDED = 140
PERIOD = 0.05  # seconds a frame

failures = []


def check(condition, what):
    print(("ok: " if condition else "FAIL: ") + what)
    if not condition:
        failures.append(what)
    return condition


def host_frame(host_frames, number):
    """Frame `number` of the native core's run with SEED, as 800 x 600 RGB."""
    return subprocess.run([host_frames, str(SEED), str(number), str(number), "rgb"], check=True,
                          stdout=subprocess.PIPE).stdout


def describe(seen, expected, width, pixel_bytes, scale=1):
    """Where an RGB(A) picture first differs from the host's frame shown at `scale`."""
    for i in range(0, len(seen) // pixel_bytes):
        x, y = i % width, i // width
        at = 3 * ((y // scale) * WIDTH + x // scale)
        if seen[i * pixel_bytes:i * pixel_bytes + 3] != expected[at:at + 3]:
            return (f"first at ({x}, {y}): {tuple(seen[i * pixel_bytes:i * pixel_bytes + 3])}, "
                    f"not {tuple(expected[at:at + 3])}")
    return "no difference"


# The canvas's pixels and the frame it shows, read in one go so that they belong together.
READ_CANVAS = """(() => {
  const data = document.querySelector("canvas").getContext("2d")
                   .getImageData(0, 0, 800, 600).data;
  let text = "";
  for (let i = 0; i < data.length; i += 0x8000) {
    text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
  }
  return [window.mizuvane.frame, btoa(text)];
})()"""


def canvas_is_host_frame(browser, host_frames, where):
    number, encoded = browser.evaluate(READ_CANVAS)
    rgba = base64.b64decode(encoded)
    expected = host_frame(host_frames, number)
    rgb = b"".join(rgba[i:i + 3] for i in range(0, len(rgba), 4))
    opaque = all(a == 255 for a in rgba[3::4])
    check(rgb == expected and opaque,
          f"{where}: the canvas is the native core's frame {number}" +
          ("" if rgb == expected else f" ({describe(rgba, expected, WIDTH, 4)})") +
          ("" if opaque else " (not opaque)"))
    return number, expected


def frame(browser):
    return browser.evaluate("window.mizuvane ? window.mizuvane.frame : 0")


def wait_for(what, test, seconds=30):
    end = time.monotonic() + seconds
    while not test():
        if time.monotonic() > end:
            raise BrowserError(f"gave up waiting for {what}")
        time.sleep(0.05)


def lively_pause(browser, paused):
    browser.evaluate(f"livelyWallpaperPlaybackChanged('{{\"IsPaused\": {str(paused).lower()}}}')")


def png_to_rgb(png):
    """A PNG's pixels as RGB, through ImageMagick: (width, height, bytes)."""
    size = subprocess.run(["identify", "-format", "%w %h", "png:-"], input=png, check=True,
                          stdout=subprocess.PIPE).stdout.split()
    rgb = subprocess.run(["convert", "png:-", "-depth", "8", "rgb:-"], input=png, check=True,
                         stdout=subprocess.PIPE).stdout
    return int(size[0]), int(size[1]), rgb


def chromium_checks(page, host_frames):
    with Chromium(1600, 1200) as browser:
        # Every putImageData's area and the frame it brings, recorded before the page's own
        # script runs.
        browser.call("Page.addScriptToEvaluateOnNewDocument", {"source": """
            window.written = [];
            const put = CanvasRenderingContext2D.prototype.putImageData;
            CanvasRenderingContext2D.prototype.putImageData = function (image, x, y, ...rect) {
              window.written.push([rect.length ? rect[2] * rect[3] : image.width * image.height,
                                   window.mizuvane.frame]);
              return put.call(this, image, x, y, ...rect);
            };"""})
        browser.call("Emulation.setDeviceMetricsOverride",
                     {"width": 1600, "height": 1200, "deviceScaleFactor": 1, "mobile": False})
        browser.open(f"{page.as_uri()}?seed={SEED}")
        wait_for(f"frame {SEEDED}", lambda: frame(browser) >= SEEDED)

        # The picture, paused as Lively pauses it so that the screenshot shows the same frame.
        lively_pause(browser, True)
        number, expected = canvas_is_host_frame(browser, host_frames, "from file://")
        width, height, shot = png_to_rgb(browser.screenshot())
        doubled = b"".join(b"".join(row[i:i + 3] * 2 for i in range(0, 3 * WIDTH, 3)) * 2
                           for row in (expected[3 * WIDTH * y:3 * WIDTH * (y + 1)]
                                       for y in range(HEIGHT)))
        check((width, height) == (1600, 1200) and shot == doubled,
              f"a screenshot at 1600 x 1200 shows frame {number} at 2x exactly" +
              ("" if shot == doubled else f" ({describe(shot, expected, width, 3, 2)})"))
        # The first paint is whole; after it, a card's frame changes about 1% of the picture.
        areas = [area for area, _ in browser.evaluate("window.written")]
        share = (sum(areas) - WIDTH * HEIGHT) / (number - 1) / (WIDTH * HEIGHT)
        check(areas[0] == WIDTH * HEIGHT and share < 0.1,
              f"frames after the first write only what changed: {share:.1%} of the picture a "
              f"frame, in {len(areas) - 1} rectangles over {number - 1} frames")
        time.sleep(0.5)
        check(frame(browser) == number, "paused by Lively's call, it stays on its frame")

        # Time: frames against the page's own clock, over three seconds.
        lively_pause(browser, False)
        start = browser.evaluate("[window.mizuvane.frame, performance.now()]")
        time.sleep(3)
        end = browser.evaluate("[window.mizuvane.frame, performance.now()]")
        drawn, due = end[0] - start[0], (end[1] - start[1]) / 1000 / PERIOD
        check(0.7 * due <= drawn <= due + 1,
              f"it keeps time: {drawn} frames in {due * PERIOD:.2f} s ({due:.1f} due)")

        # A stall of one second: a few frames caught up at most, then the clock goes on.
        stalled = browser.evaluate("""(() => {
            const from = window.mizuvane.frame, start = performance.now();
            while (performance.now() - start < 1000) {}
            return from;
        })()""")
        start = time.monotonic()
        time.sleep(0.3)
        drawn = frame(browser) - stalled
        elapsed = time.monotonic() - start
        check(0 < drawn <= 3 + elapsed / PERIOD + 1,
              f"after a stall of 1 s it catches up a few frames, not 20: {drawn} in "
              f"{elapsed:.2f} s after it")

        # Hidden (its window minimised), it stops; shown again, it takes up where it was.
        target = [t for t in browser.call("Target.getTargets", page=False)["targetInfos"]
                  if t["type"] == "page"][0]["targetId"]
        window = browser.call("Browser.getWindowForTarget", {"targetId": target},
                              page=False)["windowId"]

        def window_state(state):
            browser.call("Browser.setWindowBounds",
                         {"windowId": window, "bounds": {"windowState": state}}, page=False)

        window_state("minimized")
        wait_for("the page hidden", lambda: browser.evaluate("document.hidden"))
        before = frame(browser)
        time.sleep(1.5)
        check(frame(browser) == before, f"hidden, it stops (frame {before}, 1.5 s later "
              f"{frame(browser)})")
        window_state("normal")
        wait_for("the page shown", lambda: not browser.evaluate("document.hidden"))
        time.sleep(0.5)
        painted = sorted({f for _, f in browser.evaluate("window.written") if f > before})
        check(painted[:1] == [before + 1],
              f"shown again, it takes up where it was: frame {before}, then {painted[:3]}")

        # Wallpaper Engine's pause call.
        browser.evaluate("wallpaperPropertyListener.setPaused(true)")
        before = frame(browser)
        time.sleep(0.5)
        paused = frame(browser)
        browser.evaluate("wallpaperPropertyListener.setPaused(false)")
        time.sleep(0.5)
        check(paused == before and frame(browser) > before,
              "Wallpaper Engine's setPaused stops it and starts it again")

    # Input, in a fresh page: a click shows it full screen; there the saver's rule ends it.
    with Chromium(1600, 1200) as browser:
        browser.call("Emulation.setDeviceMetricsOverride",
                     {"width": 1600, "height": 1200, "deviceScaleFactor": 1, "mobile": False})
        browser.open(f"{page.as_uri()}?seed={SEED}")
        wait_for("frame 5", lambda: frame(browser) >= 5)

        def mouse(kind, x, y, button="none", clicks=0):
            browser.call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y,
                                                      "button": button, "clickCount": clicks})

        def click(x, y, button="left"):
            mouse("mousePressed", x, y, button, 1)
            mouse("mouseReleased", x, y, button, 1)

        def full():
            return browser.evaluate("document.fullscreenElement !== null")

        def enter(x=800, y=600):
            click(x, y)
            wait_for("full screen", full, 5)
            return frame(browser)

        def ended_by(what, act, ends=True):
            act()
            time.sleep(0.3)
            check(full() != ends, f"full screen, {what} {'ends' if ends else 'does not end'} it")

        entered = enter()
        check(browser.evaluate("getComputedStyle(document.querySelector('canvas')).cursor") ==
              "none", "a click shows it full screen, with no cursor")
        # As the saver's: the readings of its first ten frames set where the pointer rests,
        # and a movement counts once more than ten frames have been drawn, by more than 5 px
        # on either axis.
        ended_by("a movement of 6 px in its first frames", lambda: mouse("mouseMoved", 806, 600),
                 ends=False)
        wait_for("eleven frames", lambda: frame(browser) > entered + 12)
        ended_by("moving 5 px on both axes",
                 lambda: (mouse("mouseMoved", 811, 595), time.sleep(0.2),
                          mouse("mouseMoved", 801, 605)), ends=False)
        ended_by("a movement of 6 px", lambda: (mouse("mouseMoved", 806, 606),
                                                  time.sleep(0.2), mouse("mouseMoved", 806, 607)))
        enter(806, 607)
        ended_by("a key", lambda: browser.call("Input.dispatchKeyEvent",
                                               {"type": "keyDown", "key": "a", "text": "a"}))
        enter()
        ended_by("a click", lambda: click(800, 600))
        enter()
        ended_by("a right click", lambda: click(800, 600, "right"))

        # As a wallpaper (here, once Wallpaper Engine has called it): input does nothing.
        browser.evaluate("wallpaperPropertyListener.setPaused(false)")
        click(800, 600)
        time.sleep(0.5)
        check(not full(), "as a wallpaper, a click does not show it full screen")


def firefox_checks(page, host_frames):
    with Firefox(1600, 1200) as browser:
        browser.open(f"{page.as_uri()}?seed={SEED}")
        wait_for("frame 1", lambda: frame(browser) >= 1, 60)
        first = frame(browser)
        time.sleep(1)
        check(frame(browser) > first, f"it plays: frame {first}, a second later {frame(browser)}")
        wait_for(f"frame {SEEDED}", lambda: frame(browser) >= SEEDED, 60)
        canvas_is_host_frame(browser, host_frames, "in Firefox, from file://")


def main():
    browser, page, host_frames = sys.argv[1:]
    page = pathlib.Path(page).resolve()
    if not page.exists():
        print(f"FAIL: no page at {page}: build the web preset first "
              "(cmake --preset web && cmake --build --preset web)")
        return 1
    try:
        (chromium_checks if browser == "chromium" else firefox_checks)(page, host_frames)
    except BrowserError as error:
        check(False, str(error))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
