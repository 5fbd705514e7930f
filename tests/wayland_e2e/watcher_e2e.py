#!/usr/bin/env python3
"""End-to-end checks of the program that waits for idleness itself (mizuvane --idle SECONDS), on
a private headless sway, whose idle source is KDE's org_kde_kwin_idle.

    watcher_e2e.py --program build/host/src/app/mizuvane \\
                   --recorder build/host/tools/recorder/recorder \\
                   --inhibitor build/host/tests/wayland_e2e/idle_inhibitor

Checks:
  watcher    --idle 1 shows a host frame after about a second without input; a key ends the
             showing and the program waits on; after another idle second it shows again;
             SIGTERM ends it with status 0, shown or waiting
  inhibited  a visible window that holds an idle inhibitor keeps the saver away; closed, the
             saver comes after the next idle second
"""

import argparse
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "native_e2e"))
import wayland_e2e  # noqa: E402  (found through the path above)
from wayland_e2e import EXIT_TIMEOUT, SOURCE_ROOT, uniform  # noqa: E402
from xsession import FRAME_HEIGHT, FRAME_WIDTH, START_TIMEOUT, framed, log, poll  # noqa: E402

OUTPUT = "HEADLESS-1"


class Suite(wayland_e2e.Suite):
    def __init__(self, program, recorder, inhibitor, artifacts):
        super().__init__(program, recorder, None, artifacts)
        # Copied where the compositor's user can run it, as the program is.
        self.inhibitor = None
        if inhibitor is not None:
            self.inhibitor = os.path.join(self.folder, "idle_inhibitor")
            wayland_e2e.shutil.copyfile(inhibitor, self.inhibitor)
            os.chmod(self.inhibitor, 0o755)

    def showing(self, sway):
        """True while the output shows anything but sway's plain background."""
        frame, _ = framed((FRAME_WIDTH, FRAME_HEIGHT), 1)(*sway.capture(OUTPUT))
        return frame is not None and not uniform(frame)

    def waits_then_shows(self, name, sway, prog, since, at_least):
        shown = poll(lambda: not prog.alive() or self.showing(sway), START_TIMEOUT, 0.05)
        after = time.monotonic() - since
        ok = bool(shown) and prog.alive() and after >= at_least
        self.result(name, ok, "after %.2f s" % after if shown and prog.alive() else
                    "not within %.0f s%s" % (START_TIMEOUT, "" if prog.alive() else
                                             ", it ended: " + prog.stderr().strip()))
        return ok

    def check_watcher(self):
        sway = self.sway([(OUTPUT, "800x600", 1)])
        began = time.monotonic()
        prog = self.start(sway, ["--idle", "1"])
        if not self.waits_then_shows("--idle 1 shows the saver after a second without input",
                                     sway, prog, began, 1.0):
            return
        self.check_picture("the shown saver is a host frame", lambda: sway.capture(OUTPUT),
                           prog.alive, framed((FRAME_WIDTH, FRAME_HEIGHT), 1))
        sway.run("wtype", "-s", "300", "x")
        pressed = time.monotonic()
        gone = poll(lambda: not prog.alive() or not self.showing(sway), EXIT_TIMEOUT, 0.05)
        self.result("a key ends the showing, and the program waits on",
                    bool(gone) and prog.alive(),
                    "" if prog.alive() else "it ended with %s" % prog.status())
        if not prog.alive():
            return
        if not self.waits_then_shows("after another idle second it shows again", sway, prog,
                                     pressed, 1.0):
            return
        self.check_picture("shown again, the saver starts afresh: a host frame",
                           lambda: sway.capture(OUTPUT), prog.alive,
                           framed((FRAME_WIDTH, FRAME_HEIGHT), 1))
        prog.proc.send_signal(signal.SIGTERM)
        self.ends_with("SIGTERM while shown ends it with status 0", prog, 0, time.monotonic())
        waiting = self.start(sway, ["--idle", "600"])
        time.sleep(1.0)
        waiting.proc.send_signal(signal.SIGTERM)
        self.ends_with("SIGTERM while it waits ends it with status 0", waiting, 0,
                       time.monotonic())

    def check_inhibited(self):
        if self.inhibitor is None:
            raise RuntimeError("this check holds an idle inhibitor: give --inhibitor")
        sway = self.sway([(OUTPUT, "800x600", 1)])
        holder = sway.popen([self.inhibitor], stdin=wayland_e2e.subprocess.PIPE,
                            stdout=wayland_e2e.subprocess.PIPE,
                            stderr=wayland_e2e.subprocess.DEVNULL)
        self.started.append(wayland_e2e._Process(holder))
        ready = holder.stdout.readline().strip() == b"inhibiting"
        self.result("a test window holds an idle inhibitor", ready)
        if not ready:
            return
        # The window as sway settles it (focused, its title bar drawn), before the program starts.
        time.sleep(1.0)
        before = sway.capture(OUTPUT)
        prog = self.start(sway, ["--idle", "1"])
        self.stays("with the inhibitor held, the saver stays away", prog, seconds=3.0)
        self.result("meanwhile the screen is as it was, the test window on it",
                    sway.capture(OUTPUT) == before)
        holder.stdin.close()
        released = time.monotonic()
        holder.wait(EXIT_TIMEOUT)
        self.waits_then_shows("the inhibitor released, the saver comes after an idle second",
                              sway, prog, released, 1.0)
        prog.proc.send_signal(signal.SIGTERM)
        self.ends_with("SIGTERM ends it with status 0", prog, 0, time.monotonic())

    CHECKS = {"watcher": check_watcher, "inhibited": check_inhibited}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="the native program")
    parser.add_argument("--recorder", required=True, help="the host build's frame recorder")
    parser.add_argument("--inhibitor", help="the idle-inhibiting test window (for inhibited)")
    parser.add_argument("--check", action="append", choices=sorted(Suite.CHECKS),
                        help="run only this check (repeatable); all by default")
    parser.add_argument("--artifacts", default=os.path.join(SOURCE_ROOT, "build", "wayland-e2e"),
                        help="where screenshots and logs of failures go")
    options = parser.parse_args()
    suite = Suite(os.path.abspath(options.program), os.path.abspath(options.recorder),
                  options.inhibitor and os.path.abspath(options.inhibitor), options.artifacts)
    began = time.monotonic()
    suite.run(options.check or list(Suite.CHECKS))
    log("took %.0f s" % (time.monotonic() - began))
    return suite.closing()


if __name__ == "__main__":
    sys.exit(main())
