#!/usr/bin/env python3
"""End-to-end checks of the saver's recovery from lost surfaces on Wine's DirectDraw.

While the saver runs, a second program of ours (modeswitch.exe) takes the display as another
full-screen program would: it switches to 640 x 480 x 32, holds that mode for 1.5 s and gives the
display back. Wine's DirectDraw then answers the saver's flips with lost surfaces, as Windows does
when the secure desktop or another program takes the display. Each run of the saver is traced
with WINEDEBUG=+ddraw, filtered down to the calls that tell the story (frames begun, flips,
restores, the sheet's reload through GDI, mode changes), and the trace is kept in the artifacts.

    recovery.py --program build/windows/mizuvane.scr --modeswitch .../modeswitch.exe \\
                --recorder build/host/tools/recorder/recorder

run-e2e.sh starts it inside a Wine session, like e2e.py, whose helpers it uses.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

import e2e
from e2e import HEIGHT, WIDTH, poll

HOLD_MS = 1500  # how long the other program keeps the display
SWITCH_SIZE = (640, 480)  # the mode it takes
TICKS_PER_SECOND = 20  # the saver's frame timer
SWITCH_TIMEOUT = 30.0  # from starting modeswitch to its mode change, and to its giving back
RECOVERY_TIMEOUT = 20.0  # from the display's return to the saver's next frames
NEW_PICTURES = 4  # pictures of the saver's own after the loss that are compared with the host's
STAY_AFTER = 3.0  # how long the saver must go on after a loss that it cannot repair

# The trace lines kept: a frame begins with the palette fetch; the flips and restores say which
# surface they are called on; the sprite surface is the one whose device context is taken.
TRACE_CHANNELS = "+timestamp,+ddraw"
TRACE_KEEP = (r"ddraw_surface1_(GetPalette|Flip|Restore|GetDC) iface|"
              r"device_parent_mode_changed Resizing|device_parent_activate|"
              r"warn:ddraw:ddraw_surface7_Restore")
TRACE_LINE = re.compile(r"^(\d+\.\d+):[0-9a-f]+:(\w+):ddraw:(\w+) (.*)$")


class TracedProgram(e2e.Program):
    """A run of the saver with WINEDEBUG=+ddraw, its trace filtered into trace_path as it comes:
    unfiltered, Wine writes some 80,000 lines a second, one for each dot."""

    def __init__(self, path, args, trace_path):
        # Started here rather than by Program, which sends the error output nowhere.
        self.args = args
        self.trace_path = trace_path
        env = dict(os.environ, WINEDEBUG=TRACE_CHANNELS)
        self.proc = subprocess.Popen(["wine", path, *args], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
        with open(trace_path, "w") as out:
            self.filter = subprocess.Popen(["grep", "-a", "--line-buffered", "-E", TRACE_KEEP],
                                           stdin=self.proc.stderr, stdout=out)
        self.proc.stderr.close()
        e2e.Program.started.append(self)

    def trace(self):
        """The kept lines as (time, kind, function, rest), once the program has ended."""
        self.filter.wait()
        events = []
        with open(self.trace_path, errors="replace") as f:
            for line in f:
                m = TRACE_LINE.match(line.strip())
                if m:
                    events.append((float(m.group(1)), m.group(2), m.group(3), m.group(4)))
        return events


class ModeSwitch:
    """One run of modeswitch.exe; notes when each of its lines arrived."""

    def __init__(self, path, hold_ms, give_back):
        self.lines = []
        self.proc = subprocess.Popen(["wine", path, str(hold_ms), give_back],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append((time.monotonic(), line.strip()))

    def said(self, word, timeout):
        """(time, line) of its first line that starts with word, or None after timeout."""
        def seen():
            return next((entry for entry in self.lines if entry[1].startswith(word)), None)
        return poll(lambda: seen() or self.proc.poll() is not None, timeout, 0.01) and seen()

    def end(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


def surfaces(events):
    """(primary, sprite): the surface flipped and the one whose device context is taken."""
    primary = next((rest.split()[1].rstrip(",.") for _, _, f, rest in events
                    if f == "ddraw_surface1_Flip"), None)
    sprite = next((rest.split()[1].rstrip(",.") for _, _, f, rest in events
                   if f == "ddraw_surface1_GetDC"), None)
    return primary, sprite


def story(events):
    """What the trace tells about the loss: a dict with the times (Wine's clock) of the other
    program's mode change and of the display's return, the restores on each surface from the
    change on, the reloads of the sheet, the frames begun, and Wine's reasons for refusing."""
    primary, sprite = surfaces(events)
    changes = [t for t, _, f, _ in events if f == "device_parent_mode_changed"]
    sizes = ["x".join(re.findall(r"\d+", rest.split(" to ")[-1])[2:]) for _, _, f, rest in events
             if f == "device_parent_mode_changed"]
    # The saver's own change to 800 x 600 comes first; the other program's follow.
    lost_at = changes[1] if len(changes) > 1 else None
    back_at = changes[2] if len(changes) > 2 else None
    after = [e for e in events if lost_at is not None and e[0] >= lost_at]

    def calls(function, iface):
        return [t for t, _, f, rest in after if f == function and rest.startswith("iface " + iface)]

    sprite_restores = calls("ddraw_surface1_Restore", sprite)
    reloads = [t for t in calls("ddraw_surface1_GetDC", sprite)
               if sprite_restores and t >= sprite_restores[0]]
    repaired_at = sprite_restores[0] if sprite_restores else None
    frames_lost = [t for t, _, f, _ in after if f == "ddraw_surface1_GetPalette" and
                   (repaired_at is None or t < repaired_at)]
    refusals = sorted({rest for _, kind, f, rest in after
                       if kind == "warn" and f == "ddraw_surface7_Restore"})
    return {
        "primary": primary, "sprite": sprite, "sizes": sizes, "lost_at": lost_at,
        "back_at": back_at, "repaired_at": repaired_at,
        "primary_restores": calls("ddraw_surface1_Restore", primary),
        "sprite_restores": sprite_restores, "reloads": reloads, "frames_lost": frames_lost,
        "refusals": refusals,
    }


def describe(s):
    """The story in one line, times from the other program's mode change."""
    if s["lost_at"] is None:
        return "the trace shows no mode change after the saver's own"
    parts = ["modes %s" % " -> ".join(s["sizes"])]
    if s["back_at"] is not None:
        parts.append("display back after %.2f s" % (s["back_at"] - s["lost_at"]))
    if s["repaired_at"] is not None:
        parts.append("primary and sprite restored after %.2f s, sheet %s" % (
            s["repaired_at"] - s["lost_at"],
            "reloaded through GDI" if s["reloads"] else "not reloaded"))
        span = s["repaired_at"] - s["lost_at"]
    else:
        parts.append("never restored")
        span = s["frames_lost"][-1] - s["lost_at"] if s["frames_lost"] else 0
    rate = " (%.1f a second)" % (len(s["frames_lost"]) / span) if span > 0 else ""
    parts.append("%d frames begun meanwhile%s" % (len(s["frames_lost"]), rate))
    parts.append("%d restores of the primary" % len(s["primary_restores"]))
    if s["refusals"]:
        parts.append("Wine refused: %s" % "; ".join(r.rstrip(".") for r in s["refusals"]))
    return ", ".join(parts)


class Recovery(e2e.Suite):
    def __init__(self, program, modeswitch, recorder, artifacts):
        super().__init__(program, "saver", artifacts, recorder)
        self.modeswitch = modeswitch

    def match(self, picture):
        """(frame number, None) when the picture equals one of the host's frames 1 to 134, else
        (None, the recorder's report on the closest frame)."""
        with tempfile.TemporaryDirectory() as folder:
            shot = os.path.join(folder, "screen.ppm")
            with open(shot, "wb") as f:
                f.write(b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT) + picture)
            found = subprocess.run([self.recorder, "match", shot, "--first", "1", "--last",
                                    "134"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   text=True)
        report = found.stdout.strip()
        return (int(report), None) if found.returncode == 0 else (None, report)

    def start_traced(self, name):
        """Starts the traced saver and waits until it draws; None after reporting a failure."""
        os.makedirs(self.artifacts, exist_ok=True)
        trace = os.path.join(self.artifacts, "recovery-%s.trace" % name)
        prog = TracedProgram(self.program, ["/s"], trace)
        if not poll(lambda: e2e.desktop_size() == (WIDTH, HEIGHT) or prog.status() is not None,
                    e2e.START_TIMEOUT) or prog.status() is not None:
            self.result("saver starts (%s)" % name, False, "status %s, desktop %s" %
                        (prog.status(), e2e.desktop_size()))
            prog.stop()
            return None
        if not poll(self.is_drawing, 10, 0.1):
            self.result("saver starts (%s)" % name, False, "no frames drawn (screen: %s)" %
                        self.keep_screen(name))
            prog.stop()
            return None
        return prog

    def take_display(self, prog, give_back, name):
        """Runs modeswitch while the saver draws and waits for the desktop to take the size of
        the mode given back. Returns the time of the switch and the screen just after it, or
        None after reporting a failure."""
        switch = ModeSwitch(self.modeswitch, HOLD_MS, give_back)
        try:
            switched = switch.said("switched", SWITCH_TIMEOUT)
            # The last frame before the loss, once the desktop has taken the other mode.
            frozen = switched and poll(lambda: e2e.desktop_size() == SWITCH_SIZE, 5) and \
                e2e.capture()
            restored = switched and switch.said("restored", SWITCH_TIMEOUT + HOLD_MS / 1000)
        finally:
            switch.end()
        if not restored:
            self.result("another program takes the display (%s)" % name, False,
                        "modeswitch said %s, status %s" % ([l for _, l in switch.lines] or
                                                           "nothing", switch.proc.returncode))
            return None
        # The desktop window takes the size of the mode given back; until it has, a capture
        # shows the desktop changing rather than the saver.
        size = tuple(int(n) for n in restored[1].split()[1].split("x")[:2])
        resized = poll(lambda: e2e.desktop_size() == size, 10)
        alive = prog.status() is None
        self.result("saver runs on through the loss (%s)" % name, alive and resized,
                    "ended with status %s" % prog.status() if not alive else
                    "%s; %s" % (switched[1], restored[1]) if resized else
                    "the desktop stayed at %s" % (e2e.desktop_size(),))
        return (switched[0], frozen) if alive and resized else None

    def new_pictures(self, prog, stale):
        """Captures as fast as it can until NEW_PICTURES pictures have been seen that differ
        from the one before each, the first from the screen as it is now. The stale picture,
        the last frame before the loss, which Wine may show again when the display comes back,
        does not count. Returns [(time, picture)]."""
        shots, last = [], e2e.capture()
        deadline = time.monotonic() + RECOVERY_TIMEOUT
        while len(shots) < NEW_PICTURES and time.monotonic() < deadline:
            if prog.status() is not None:
                break
            picture = e2e.capture()
            if picture != last and picture != stale:
                shots.append((time.monotonic(), picture))
                last = picture
        return shots

    def check_recovers(self):
        """The display comes back in the saver's own mode: the saver restores both surfaces,
        reloads the sheet through GDI and draws frames equal to the host's again."""
        name = "saver's mode"
        prog = self.start_traced("saver-mode")
        if prog is None:
            return
        taken = self.take_display(prog, "previous", name)
        if taken is None:
            return prog.stop()
        switched_at, frozen = taken
        shots = self.new_pictures(prog, frozen)
        screen = self.keep_screen("recovery") if not shots else None
        if prog.status() is None:
            self.ends_by(prog, lambda: e2e.xdotool("key", "x"), "key press ends it after the loss")
        prog.stop()

        # The frame on the screen when the display was taken, and the first ones after.
        before = self.match(frozen)[0] if frozen else None
        matched = [(t, self.match(picture)) for t, picture in shots]
        frames = [m[0] for _, m in matched if m[0] is not None]
        ordered = all(a < b for a, b in zip([before or 0] + frames, frames))
        ok = len(shots) == NEW_PICTURES and len(frames) >= NEW_PICTURES - 1 and ordered
        if not shots:
            detail = "nothing new on the screen within %.0f s (screen: %s)" % (
                RECOVERY_TIMEOUT, screen)
        else:
            detail = "frame %s before the loss; after it frames %s" % (
                before or "(not recognised)",
                ", ".join(str(m[0]) if m[0] else "(none)" for _, m in matched))
            first_time, (first, _) = matched[0]
            if before and first:
                waited = first_time - switched_at
                detail += "; %.2f s after the switch: %d frames due, %d counted" % (
                    waited, round(waited * TICKS_PER_SECOND), first - before)
            misses = [m[1] for _, m in matched if m[0] is None]
            if misses:
                detail += "; %s" % misses[0].replace("\n", "; ")
        self.result("first frames after the loss equal the host's", ok, detail)

        # Wine keeps a surface's pixels through Restore, so the frames above would match even
        # without the reload: only the trace shows that the sheet was put back.
        s = story(prog.trace())
        restored = bool(s["primary_restores"]) and bool(s["sprite_restores"])
        self.result("Restore called on the primary and the sprite surface, sheet reloaded",
                    restored and bool(s["reloads"]), describe(s))

    def check_survives(self):
        """The display comes back in the desktop's own mode (the registry's), which the saver
        does not set again: it goes on without crashing or hanging, and a key ends it."""
        name = "desktop's mode"
        prog = self.start_traced("desktop-mode")
        if prog is None:
            return
        taken = self.take_display(prog, "registry", name)
        if taken is None:
            return prog.stop()
        returned = e2e.capture()
        status = prog.wait(STAY_AFTER)
        drew = status is None and e2e.capture() != returned
        self.result("saver goes on %.0f s after the display's return (%s)" % (STAY_AFTER, name),
                    status is None, ("drawing again" if drew else "its last frame stays") if
                    status is None else "ended with status %d" % status)
        if prog.status() is None:
            self.ends_by(prog, lambda: e2e.xdotool("key", "x"), "key press ends it (%s)" % name)
        prog.stop()
        s = story(prog.trace())
        self.result("Restore tried on the primary after the display's return (%s)" % name,
                    any(s["back_at"] is not None and t > s["back_at"]
                        for t in s["primary_restores"]), describe(s))

    def checks(self):
        return {"recovers": self.check_recovers, "survives": self.check_survives}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="the saver (.scr)")
    parser.add_argument("--modeswitch", required=True, help="modeswitch.exe of the Windows build")
    parser.add_argument("--recorder", required=True, help="the host build's frame recorder")
    parser.add_argument("--check", action="append", metavar="NAME",
                        help="run only this check (repeatable): recovers, survives")
    parser.add_argument("--artifacts", default=os.path.join(e2e.SOURCE_ROOT, "build", "e2e"),
                        help="where the traces and screenshots of failures go")
    options = parser.parse_args()
    if e2e.missing(options.program, options.modeswitch):
        return 1
    suite = Recovery(os.path.abspath(options.program), os.path.abspath(options.modeswitch),
                     options.recorder, options.artifacts)
    return e2e.run_suite(parser, suite, options.check)


if __name__ == "__main__":
    sys.exit(main())
