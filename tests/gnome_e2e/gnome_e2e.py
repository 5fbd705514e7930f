#!/usr/bin/env python3
"""End-to-end checks of the native program on headless GNOME, each on a session of its own that
gnome_session.py starts as a user's session starts and ends with nothing left behind.

    gnome_e2e.py --program build/host/src/app/mizuvane \\
                 --recorder build/host/tools/recorder/recorder --check fullscreen

Checks:
  session     the session itself: it starts; two monitors of 800 x 600 side by side, both in the
              screenshot; the overview opens and closes; a test client's window takes the
              keyboard; closed, no process of it is left
  idle        mutter's idle monitor, headless: it counts, input through RemoteDesktop (a key, a
              pointer movement) resets it, an idle watch fires, an idle inhibitor on the session
              manager holds it and released lets it fire a second later
  lock        the shell's own screen saver: SetActive(true) and (false), Lock, as
              org.gnome.ScreenSaver and logind's LockedHint tell them
  fullscreen  mutter has no layer shell: the program covers each monitor with a full-screen
              window, which shows a host frame exactly (over the top bar) and takes the keyboard
              from the window that had it; a key through RemoteDesktop ends it with status 0, so
              does SIGTERM. With the overview open, it says what it sees.
  watcher     mizuvane --idle 1: after an idle second its windows cover both monitors with a host
              frame and take the keyboard; a key takes them down and they come back; with the
              overview open it is closed first; an idle inhibitor on the session manager keeps
              them away until released; the shell's blank and its lock take them down, and
              locked it stays away; SIGTERM ends it with status 0

The shell shows a warning banner over everything when run as root: as root, the session and every
client run as the user nobody, with the program copied into a folder that it can read.
"""

import argparse
import glob
import os
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from gnome_session import GnomeShell  # noqa: E402
from wayland_e2e import (  # noqa: E402  (found through gnome_session's path)
    EXIT_TIMEOUT, Suite, _Process, uniform)
from xsession import START_TIMEOUT, burst, framed, log, match_frames, poll  # noqa: E402

SOURCE_ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
MONITORS = ((800, 600), (800, 600))
CLIENT = "simple-shm"  # the title of weston's shared-memory demonstration client
TITLE = "Mizuvane"  # the program's windows' title
IDLE_WATCH_MS = 1000


class GnomeSuite(Suite):

    def gnome(self):
        """A fresh session; when it does not start, its logs are kept among the artifacts."""
        before = set(glob.glob(os.path.join(self.folder, "gnome-shell-*")))
        try:
            gnome = GnomeShell.start(self.user, self.folder, MONITORS)
        except (OSError, RuntimeError, subprocess.SubprocessError) as error:
            kept = [self.keep_logs("session start", folder) for folder in
                    sorted(set(glob.glob(os.path.join(self.folder, "gnome-shell-*"))) - before)]
            raise RuntimeError("%s (logs: %s)" % (error, ", ".join(kept))) from error
        self.started.append(gnome)
        return gnome

    def keep_logs(self, name, session_folder):
        """Copies the logs of a session (the shell's, the buses', the stand-ins') to the
        artifacts; the folder they went to."""
        kept = self.artifact(name, "-logs")
        os.makedirs(kept, exist_ok=True)
        for path in glob.glob(os.path.join(session_folder, "*.log")):
            shutil.copy(path, kept)
        return kept

    def failed_with_logs(self, name, ok, gnome, detail=""):
        if not ok:
            detail += " (logs: %s)" % self.keep_logs(name, gnome.own)
        return self.result(name, ok, detail)

    def focus_client(self, gnome):
        """Starts weston's small test client and waits until its window has the focus."""
        client = gnome.popen(["weston-simple-shm"], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        self.started.append(_Process(client))
        poll(lambda: gnome.focus_title() == CLIENT or client.poll() is not None, START_TIMEOUT,
             0.1)
        return gnome.focus_title()

    # The session ---------------------------------------------------------------------------

    def check_session(self):
        gnome = self.gnome()
        self.result("GNOME Shell starts headless as %s, as a user's session starts it"
                    % self.user.entry.pw_name, True,
                    "answered %.1f s after its start%s, on %s" % (
                        gnome.started_in, "; %d hung starts given up" % gnome.retries
                        if gnome.retries else "", gnome.socket))
        geometry = gnome.monitor_geometry()
        expected = [(0, 0, 800, 600), (800, 0, 800, 600)]
        self.result("two virtual monitors of 800x600 side by side", geometry == expected,
                    "%s" % geometry)
        shot = gnome.capture()
        whole = shot[:2] == (1600, 600)
        self.result("a screenshot takes the whole screen, drawn", whole and
                    not uniform(shot[2]), "%dx%d" % shot[:2])
        opened = closed = False
        try:
            gnome.set_overview(True)
            opened = gnome.overview() is True
            gnome.set_overview(False)
            closed = gnome.overview() is False
        except RuntimeError as error:
            log("     %s" % error)
        self.result("the overview opens and closes (OverviewActive)", opened and closed)
        focus = self.focus_client(gnome)
        self.result("a test client's new window takes the keyboard focus", focus == CLIENT,
                    "focus on %r" % focus)
        gnome.close()
        left = gnome.leftovers()
        self.result("closed, the session leaves no process behind", not left, "%s" % left)

    # Idleness ------------------------------------------------------------------------------

    def check_idle(self):
        gnome = self.gnome()
        counted = poll(lambda: gnome.idletime() >= 1500, 30.0, 0.1)
        self.result("mutter's idle monitor counts the time since the last input", counted,
                    "%d ms" % gnome.idletime())
        for label, act in (("a key", gnome.key), ("a pointer movement",
                                                  lambda: gnome.move(10, 0))):
            poll(lambda: gnome.idletime() >= 1500, 30.0, 0.1)
            act()
            reset = poll(lambda: gnome.idletime() < 1000, 10.0, 0.02)
            self.result("%s through RemoteDesktop resets the idle time" % label, reset,
                        "%d ms after" % gnome.idletime())

        gnome.key()
        since = time.monotonic()
        watch = gnome.add_idle_watch(IDLE_WATCH_MS)
        fired = poll(lambda: watch in gnome.watches_fired(), 30.0, 0.02)
        took = time.monotonic() - since
        self.result("an idle watch of 1 s fires about a second after the last input",
                    fired and took >= 0.9, "after %.2f s" % took)

        cookie = gnome.inhibit_idle()
        held = gnome.prop(("org.gnome.SessionManager", "/org/gnome/SessionManager",
                           "org.gnome.SessionManager"), "InhibitedActions")
        gnome.key()
        watch = gnome.add_idle_watch(IDLE_WATCH_MS)
        early = poll(lambda: watch in gnome.watches_fired(), 3.0, 0.05)
        self.result("an idle inhibitor on the session manager holds the idle watch",
                    held & 8 and not early, "InhibitedActions %d; %s within 3 s" % (
                        held, "fired" if early else "not fired"))
        gnome.uninhibit(cookie)
        since = time.monotonic()
        fired = poll(lambda: watch in gnome.watches_fired(), EXIT_TIMEOUT, 0.02)
        took = time.monotonic() - since
        self.result("released, the watch fires a second later", fired and took >= 0.9,
                    "after %.2f s" % took if fired else "not within %.0f s" % EXIT_TIMEOUT)

        # A client that leaves the bus leaves no inhibitor behind (gdbus ends after its call).
        gnome.run("gdbus", "call", "--session", "--dest", "org.gnome.SessionManager",
                  "--object-path", "/org/gnome/SessionManager", "--method",
                  "org.gnome.SessionManager.Inhibit", "gdbus", "0", "a client that leaves", "8")
        gone = poll(lambda: gnome.prop(("org.gnome.SessionManager", "/org/gnome/SessionManager",
                                        "org.gnome.SessionManager"), "InhibitedActions") == 0,
                    EXIT_TIMEOUT, 0.05)
        self.result("an inhibitor goes with the client that took it", gone)

    # The shell's screen saver --------------------------------------------------------------

    def check_lock(self):
        gnome = self.gnome()
        gnome.request(subscribe=["session", "org.gnome.ScreenSaver", "org.gnome.ScreenSaver",
                                 "ActiveChanged"])
        changes = []

        def active_is(state):
            changes.extend(args[0] for _, member, _, args in gnome.request(signals=True)
                           if member == "ActiveChanged")
            return gnome.screen_saver_active() is state and changes[-1:] == [state]

        self.result("the shell's screen saver is inactive at the start",
                    gnome.screen_saver_active() is False)
        gnome.set_screen_saver(True)
        self.result("SetActive(true) makes it active, with ActiveChanged(true)",
                    poll(lambda: active_is(True), EXIT_TIMEOUT, 0.1), "changes %s" % changes)
        gnome.set_screen_saver(False)
        self.result("SetActive(false) makes it inactive, with ActiveChanged(false)",
                    poll(lambda: active_is(False), EXIT_TIMEOUT, 0.1), "changes %s" % changes)
        gnome.lock()
        locked = poll(lambda: active_is(True) and gnome.locked_hint() is True, EXIT_TIMEOUT, 0.1)
        self.failed_with_logs("Lock locks: active, and logind's LockedHint set", locked, gnome,
                              "changes %s; LockedHint %s" % (changes, gnome.locked_hint()))

    # Today's program -----------------------------------------------------------------------

    def start_covering(self, gnome, name):
        """The program on the session, once a full-screen window of it covers each monitor;
        None after reporting name failed."""
        prog = self.start(gnome, ["--wayland"])
        geometry = [list(g) for g in gnome.monitor_geometry()]

        def covering():
            return not prog.alive() or sorted(w["rect"] for w in gnome.windows() if
                                              w["title"] == TITLE and w["fullscreen"]) == geometry

        if not poll(covering, START_TIMEOUT, 0.1) or not prog.alive():
            self.failed_with_logs(name, False, gnome, "windows %s; status %s; stderr %r" % (
                gnome.windows(), prog.status(), prog.stderr()[-300:]))
            prog.stop()
            return None
        return prog

    def check_fullscreen(self):
        gnome = self.gnome()
        had = self.focus_client(gnome)
        if had != CLIENT:
            self.result("the test client has the keyboard first", False, "focus on %r" % had)
            return
        name = "a full-screen window on each monitor"
        prog = self.start_covering(gnome, name)
        if prog is None:
            return
        self.result(name, True)
        self.check_monitors(gnome, prog)
        focus = gnome.focus_title()
        self.result("they take the keyboard from the window that had it", focus == TITLE,
                    "focus on %r" % focus)
        if prog.alive():
            gnome.key()
            self.ends_with("a key through RemoteDesktop ends it with status 0", prog, 0,
                           time.monotonic())

        prog = self.start_covering(gnome, "started again, it covers the monitors")
        if prog is not None:
            prog.proc.send_signal(signal.SIGTERM)
            self.ends_with("SIGTERM ends it with status 0", prog, 0, time.monotonic())

        # What the program finds today when the overview is open: the saver will close it first.
        gnome.set_overview(True)
        prog = self.start_covering(gnome, "with the overview open, it starts")
        if prog is not None:
            time.sleep(2.0)
            part = gnome.monitor_geometry()[0]
            frame, _ = framed(part[2:], 1)(*gnome.crop(gnome.capture(), part))
            shown, _ = match_frames(self.recorder, [frame], self.folder) if frame else (None, "")
            log("note with the overview open, its windows are made full-screen; the overview "
                "then is %s, the focus on %r, and the first monitor shows %s" % (
                    "open" if gnome.overview() else "closed", gnome.focus_title(),
                    "a host frame" if shown else "no host frame"))
            prog.proc.send_signal(signal.SIGTERM)
            self.ends_with("with the overview open, SIGTERM ends it with status 0", prog, 0,
                           time.monotonic())

    # The program that waits for idleness itself -------------------------------------------

    def saver_windows(self, gnome):
        return sorted(w["rect"] for w in gnome.windows() if w["title"] == TITLE)

    def comes(self, name, gnome, prog, since, at_least=0.9):
        """Waits for the saver's windows to cover every monitor; reports name."""
        geometry = sorted(list(g) for g in gnome.monitor_geometry())
        covered = poll(lambda: not prog.alive() or self.saver_windows(gnome) == geometry,
                       START_TIMEOUT, 0.1)
        took = time.monotonic() - since
        ok = bool(covered) and prog.alive() and took >= at_least
        self.failed_with_logs(name, ok, gnome, "after %.2f s; windows %s; %s" % (
            took, self.saver_windows(gnome), "running" if prog.alive() else
            "ended with %s: %r" % (prog.status(), prog.stderr()[-300:])))
        return ok

    def goes(self, name, gnome, prog):
        gone = poll(lambda: not prog.alive() or not self.saver_windows(gnome), EXIT_TIMEOUT, 0.1)
        self.result(name, bool(gone) and prog.alive(), "" if prog.alive() else
                    "it ended with %s: %r" % (prog.status(), prog.stderr()[-300:]))
        return bool(gone) and prog.alive()

    def check_watcher(self):
        gnome = self.gnome()
        if self.focus_client(gnome) != CLIENT:
            self.result("the test client has the keyboard first", False)
            return
        gnome.key()
        since = time.monotonic()
        prog = self.start(gnome, ["--idle", "1"])
        if not self.comes("--idle 1: after an idle second the saver covers both monitors",
                          gnome, prog, since):
            return
        self.check_monitors(gnome, prog)
        focus = gnome.focus_title()
        self.result("its windows take the keyboard from the window that had it", focus == TITLE,
                    "focus on %r" % focus)
        gnome.key()
        pressed = time.monotonic()
        if not self.goes("a key takes the saver down, and the program waits on", gnome, prog):
            return
        if not self.comes("after another idle second it comes back", gnome, prog, pressed):
            return

        # The overview left open: closed first, so that the saver covers the screen.
        gnome.key()
        self.goes("a key takes it down again", gnome, prog)
        gnome.set_overview(True)
        opened = time.monotonic()
        if self.comes("with the overview open, it still comes", gnome, prog, opened, 0.0):
            self.result("the overview was closed first", gnome.overview() is False)
            self.check_monitors(gnome, prog)

        # An idle inhibitor on the session manager keeps it away; released, it comes.
        cookie = gnome.inhibit_idle()
        gnome.key()
        self.goes("a key takes it down", gnome, prog)
        stayed = not poll(lambda: bool(self.saver_windows(gnome)), 3.0, 0.1)
        self.result("an idle inhibitor on the session manager keeps it away", stayed)
        gnome.uninhibit(cookie)
        self.comes("the inhibitor released, it comes back", gnome, prog, time.monotonic(), 0.0)

        # The shell's own blank, then its lock, ends a shown saver.
        gnome.set_screen_saver(True)
        self.goes("the shell's own blank (SetActive true) takes it down", gnome, prog)
        gnome.set_screen_saver(False)
        gnome.key()
        if self.comes("after the blank and another idle second it comes back", gnome, prog,
                      time.monotonic()):
            gnome.lock()
            self.goes("the shell's lock takes it down", gnome, prog)
            stayed = not poll(lambda: bool(self.saver_windows(gnome)), 3.0, 0.1)
            self.result("never over the lock: it stays away while locked", stayed)
        prog.proc.send_signal(signal.SIGTERM)
        self.ends_with("SIGTERM ends the waiting program with status 0", prog, 0,
                       time.monotonic())

    def check_monitors(self, gnome, prog):
        """Each monitor's part of screenshots taken from the program's first picture shows a
        frame of the host's, exactly: nothing of the shell's (the top bar) over it."""
        geometry = gnome.monitor_geometry()
        pictures, _ = burst(gnome.capture, prog.alive, START_TIMEOUT)
        for number, part in enumerate(geometry, 1):
            name = "monitor %d shows a host frame exactly" % number
            reduce = framed(part[2:], 1)
            frames, why = [], "no screenshot"
            for picture in pictures:
                frame, why = reduce(*gnome.crop(picture, part))
                if frame is not None:
                    frames.append(frame)
            if not frames:
                self.result(name, False, why)
                continue
            found, report = match_frames(self.recorder, frames, self.folder)
            if found:
                self.result(name, True, "frame %s, among %d screenshots" % (found, len(frames)))
            else:
                self.failed_with_logs(name, False, gnome, "%s (last screenshot: %s)" % (
                    report.replace("\n", "; "),
                    self.keep_picture(name, gnome.crop(pictures[-1], part))))

    CHECKS = {"session": check_session, "idle": check_idle, "lock": check_lock,
              "fullscreen": check_fullscreen, "watcher": check_watcher}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="the native program")
    parser.add_argument("--recorder", required=True, help="the host build's frame recorder")
    parser.add_argument("--check", action="append", choices=sorted(GnomeSuite.CHECKS),
                        help="run only this check (repeatable); all by default")
    parser.add_argument("--artifacts", default=os.path.join(SOURCE_ROOT, "build", "gnome-e2e"),
                        help="where screenshots and logs of failures go")
    options = parser.parse_args()
    for path in (options.program, options.recorder):
        if not os.access(path, os.X_OK):
            log("FAIL %s is not a program (build the host preset first)" % path)
            return 1
    suite = GnomeSuite(os.path.abspath(options.program), os.path.abspath(options.recorder), None,
                       options.artifacts)
    began = time.monotonic()
    suite.run(options.check or list(GnomeSuite.CHECKS))
    log("took %.0f s" % (time.monotonic() - began))
    return suite.closing()


if __name__ == "__main__":
    sys.exit(main())
