#!/usr/bin/env python3
"""End-to-end checks of the native program, each on private Xvfb servers that it starts and ends.

    native_e2e.py --program build/host/src/app/mizuvane \\
                  --recorder build/host/tools/recorder/recorder --check daemon

Checks:
  daemon      the real XScreenSaver daemon runs the program as its one display mode, as an
              unprivileged user: after -activate the screen shows a host frame at twice its size,
              and after -deactivate the program has ended with status 0
  modes       --root (no XSCREENSAVER_WINDOW: the root window) and -window-id (the root
              window named by its id): the same picture; keys, buttons and pointer moves do not
              end it; SIGTERM and SIGINT end it with status 0
  standalone  its own 800 x 600 window showing a host frame unscaled, ended by a key, a left or a
              right button, and by a 20-pixel move but not a 3-pixel one
  windows     -window-id into a window that the check makes (named with -display): a host
              frame in it, the screen outside untouched, the part that another window covered
              drawn again; the same in a 32-bit window whose top byte is alpha, every pixel
              opaque; --root -window-id ID into a small window: the picture centred in it;
              the window resized: the picture follows; the window destroyed: status 0 at once
  displays    without MIT-SHM, and on depth 16 and depth 30 screens: a host frame, its colours
              mapped through the visual's masks; the X server killed: status 1 and one line
              within a second
  errors      a bad option, an unreachable display, a window id that names no window or is past
              X's 29 bits, a bad XSCREENSAVER_WINDOW: one line on stderr, status 2; a screen that
              cannot show the picture (naming its visual) or a window too wide to draw in: one
              line, status 1

Waits poll with generous limits, so a slow machine is slow, not failing.
"""

import argparse
import os
import pwd
import shutil
import signal
import subprocess
import sys
import time

from xclient import STRANGER, XClient, decode
from xsession import (FRAME_HEIGHT, FRAME_WIDTH, START_TIMEOUT, Daemon, PictureChecks, Xvfb,
                      framed, is_black, log, poll, stop, temp_folder)

SOURCE_ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
TITLE = "Mizuvane"
EXIT_TIMEOUT = 20.0  # a program that should end
STAY_TIME = 1.5  # a program that should not end: no reaction within this time
QUICK_END = 1.0  # a program that must end at once: a few frames, with room for a slow machine
# Backgrounds of the windows that the checks make, as 24-bit pixels: colours no frame has.
GREEN, RED = 0x00FF00, 0xFF0000

# XScreenSaver ends a display mode with SIGTERM to the process it started. This wrapper is that
# process: it passes the signal on and records the program's own exit status once it has ended.
MODE_WRAPPER = """#!/bin/sh
out="$(dirname "$0")/out"
"$@" 2>>"$out/mode.err" &
child=$!
echo "$child" >"$out/mode.pid"
trap 'kill -TERM "$child" 2>/dev/null' TERM INT HUP
while :; do
    wait "$child"
    status=$?
    kill -0 "$child" 2>/dev/null || break
done
echo "$status" >"$out/mode.status.part" && mv "$out/mode.status.part" "$out/mode.status"
"""

class Program:
    """One run of the program, with its standard error kept in a file."""

    def __init__(self, path, args, env, folder):
        self.args = args
        self.err_path = os.path.join(folder, "program-%d.err" % time.monotonic_ns())
        with open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen([path, *args], env=env, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=err)

    def status(self):
        return self.proc.poll()

    def wait(self, timeout):
        """The exit status, or None when still running after timeout seconds."""
        poll(lambda: self.proc.poll() is not None, timeout, 0.01)
        return self.proc.poll()

    def stderr(self):
        with open(self.err_path, errors="replace") as f:
            return f.read()

    def stop(self):
        stop(self.proc)


class Suite(PictureChecks):
    def __init__(self, program, recorder, artifacts):
        super().__init__()
        self.program = program
        self.recorder = recorder
        self.artifacts = artifacts
        self.folder = temp_folder(readable_by_all=False)
        self.started = []  # every run, so that a check that breaks off leaves none behind

    # Results -------------------------------------------------------------------------------

    def keep(self, name, path):
        """Copies a file that explains a failure into the artifacts folder; returns its path."""
        kept = self.artifact(name, "")
        shutil.copyfile(path, kept)
        return kept

    def keep_screen(self, xvfb, name):
        path = self.artifact(name, ".png")
        subprocess.run(["import", "-window", "root", path], env=xvfb.env(),
                       stderr=subprocess.DEVNULL)
        return path

    def xvfb(self, width, height, **options):
        return Xvfb(width, height, os.path.join(self.folder, "xvfb.log"), **options)

    def start(self, args, env):
        prog = Program(self.program, args, env, self.folder)
        self.started.append(prog)
        return prog

    # The display modes ---------------------------------------------------------------------

    def check_modes(self):
        """--root draws into the root window, -window-id into the window named; both take no
        input and end on a signal with status 0."""
        runs = [(["--root"], None, signal.SIGTERM), (["-window-id"], "root", signal.SIGINT)]
        for args, window_arg, ender in runs:
            xvfb = self.xvfb(FRAME_WIDTH * 2, FRAME_HEIGHT * 2)
            try:
                if window_arg:
                    args = args + [xvfb.root_id()]
                shown = " ".join(args)
                prog = Program(self.program, args, xvfb.env(), self.folder)
                self.started.append(prog)
                self.check_picture("%s shows a host frame at twice its size" % shown,
                                   lambda: xvfb.capture("root"), lambda: prog.status() is None,
                                   framed(xvfb.size, 2))
                # The input must have reached the server, or its not ending the program says
                # nothing: xdotool's status, and the pointer where the last move put it.
                sent = subprocess.run(["xdotool", "mousemove", "300", "300", "key", "x",
                                       "mousemove", "700", "650", "click", "1"], env=xvfb.env(),
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                pointer = xvfb.run("xdotool", "getmouselocation", "--shell", check=False)
                if not self.result("%s: keys, a click and pointer moves sent" % shown,
                                   sent.returncode == 0 and "X=700\nY=650\n" in pointer,
                                   "xdotool status %d %r; pointer %r" % (
                                       sent.returncode, sent.stdout[-200:], pointer)):
                    prog.stop()
                    continue
                status = prog.wait(STAY_TIME)
                self.result("%s: input does not end it" % shown, status is None,
                            "running" if status is None else "ended with status %d" % status)
                if status is None:
                    prog.proc.send_signal(ender)
                    status = prog.wait(EXIT_TIMEOUT)
                    self.result("%s: %s ends it with status 0" % (shown, ender.name), status == 0,
                                "status %s; stderr: %r" % (status, prog.stderr()[-300:]))
                prog.stop()
            finally:
                xvfb.close()

    def check_daemon(self):
        """The real daemon activates the program as its display mode and ends it again."""
        root = os.geteuid() == 0
        folder = temp_folder(readable_by_all=root)
        xvfb = None
        daemon = None
        try:
            # The daemon refuses to run display modes as root: as root, run it as the user
            # "nobody", with the program copied out of the build tree (which may sit in a home
            # that user cannot enter) into a folder that it can read.
            user = pwd.getpwnam("nobody") if root else pwd.getpwuid(os.geteuid())
            prefix = (["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid,
                       "--clear-groups"] if root else [])
            program = os.path.join(folder, "mizuvane")
            shutil.copyfile(self.program, program)
            os.chmod(program, 0o755)
            wrapper = os.path.join(folder, "mode.sh")
            with open(wrapper, "w") as f:
                f.write(MODE_WRAPPER)
            os.chmod(wrapper, 0o755)
            home, out = os.path.join(folder, "home"), os.path.join(folder, "out")
            for path, mode in ((home, 0o700), (out, 0o755)):
                os.mkdir(path, mode)
                os.chown(path, user.pw_uid, user.pw_gid)
            xvfb = self.xvfb(FRAME_WIDTH * 2, FRAME_HEIGHT * 2)
            daemon_log = os.path.join(folder, "daemon.log")
            daemon = Daemon(prefix, user, home, '"Mizuvane" %s %s --root' % (wrapper, program),
                            xvfb, daemon_log)
            if not daemon.ready(START_TIMEOUT):
                return self.result("daemon starts", False, "status %s (log: %s)" % (
                    daemon.proc.poll(), self.keep("daemon log", daemon_log)))
            self.result("daemon starts", True, "as %s" % user.pw_name)

            activated = daemon.command("-activate", timeout=EXIT_TIMEOUT)
            pid_path = os.path.join(out, "mode.pid")
            status_path = os.path.join(out, "mode.status")
            if activated.returncode != 0 or not poll(lambda: os.path.exists(pid_path),
                                                     START_TIMEOUT, 0.05):
                return self.result("-activate starts the program", False, "%s (log: %s)" % (
                    activated.stdout.strip(), self.keep("daemon log", daemon_log)))
            self.result("-activate starts the program", True)

            def running():
                return not os.path.exists(status_path)

            self.check_picture("the screen shows a host frame at twice its size",
                               lambda: xvfb.capture("root"), running, framed(xvfb.size, 2))

            if not running():
                with open(status_path) as f:
                    status = f.read().strip()
                return self.result("runs until -deactivate", False,
                                   "it ended by itself with status %s; stderr: %r" % (
                                       status, self.mode_stderr(out)))
            deactivated = daemon.command("-deactivate", timeout=EXIT_TIMEOUT)
            told = time.monotonic()
            if deactivated.returncode != 0 or not poll(lambda: not running(), EXIT_TIMEOUT, 0.05):
                return self.result("-deactivate ends the program with status 0", False,
                                   "%s; still running %.0f s later (log: %s)" % (
                                       deactivated.stdout.strip(), EXIT_TIMEOUT,
                                       self.keep("daemon log", daemon_log)))
            with open(status_path) as f:
                status = f.read().strip()
            self.result("-deactivate ends the program with status 0", status == "0",
                        "status %s after %.2f s%s" % (
                            status, time.monotonic() - told,
                            "" if status == "0" else "; stderr: %r" % self.mode_stderr(out)))
        finally:
            if daemon is not None:
                daemon.close()
            self.end_mode(folder)
            if xvfb is not None:
                xvfb.close()
            shutil.rmtree(folder, ignore_errors=True)

    @staticmethod
    def mode_stderr(out):
        try:
            with open(os.path.join(out, "mode.err"), errors="replace") as f:
                return f.read()[-300:]
        except OSError:
            return ""

    @staticmethod
    def end_mode(folder):
        """Ends a program that the daemon left behind (its display is going away anyway)."""
        try:
            with open(os.path.join(folder, "out", "mode.pid")) as f:
                pid = int(f.read())
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                if f.read().startswith(os.path.join(folder, "mizuvane").encode()):
                    os.kill(pid, signal.SIGKILL)
        except (OSError, ValueError):
            pass

    # On its own ---------------------------------------------------------------------------

    def start_standalone(self, xvfb, name):
        """Starts the program on its own with the pointer resting inside where its window comes
        (so that keys reach it and the pointer need not move in), and waits until it draws.
        Returns (Program, window id), or (None, None) after reporting the failure."""
        xvfb.run("xdotool", "mousemove", str(xvfb.size[0] // 2), str(xvfb.size[1] // 2))
        prog = Program(self.program, [], xvfb.env(), self.folder)
        self.started.append(prog)

        def window():
            out = xvfb.run("xdotool", "search", "--name", "^%s$" % TITLE, check=False).split()
            return out[0] if out else None

        window_id = poll(lambda: prog.status() is not None or window(), START_TIMEOUT)
        if prog.status() is not None or not window_id:
            self.result(name, False, "no window titled %s (status %s; stderr: %r)" % (
                TITLE, prog.status(), prog.stderr()[-300:]))
            prog.stop()
            return None, None
        window_id = window()
        first = xvfb.capture(window_id)
        if not poll(lambda: xvfb.capture(window_id) != first or prog.status() is not None, 10,
                    0.1) or prog.status() is not None:
            self.result(name, False, "window shown but no frames drawn (status %s, screen: %s)" % (
                prog.status(), self.keep_screen(xvfb, name)))
            prog.stop()
            return None, None
        # Without a window manager, keys go to the window under the pointer.
        geometry = xvfb.run("xdotool", "getwindowgeometry", "--shell", window_id)
        pointer = xvfb.run("xdotool", "getmouselocation", "--shell")
        g, p = ({k: int(v) for k, v in (line.split("=", 1) for line in text.split())}
                for text in (geometry, pointer))
        if not (g["X"] <= p["X"] < g["X"] + g["WIDTH"] and g["Y"] <= p["Y"] < g["Y"] + g["HEIGHT"]):
            self.result(name, False, "the pointer is not over the window (%s)" % (
                (geometry + pointer).replace("\n", " ")))
            prog.stop()
            return None, None
        return prog, window_id

    def ends_by(self, prog, xvfb, action, name):
        xvfb.run("xdotool", *action)
        acted = time.monotonic()
        status = prog.wait(EXIT_TIMEOUT)
        if status is None:
            prog.stop()
            return self.result(name, False, "still running %.0f s later" % EXIT_TIMEOUT)
        return self.result(name, status == 0, "status %d after %.2f s" % (
            status, time.monotonic() - acted))

    def check_standalone(self):
        """Its own window, unscaled, showing a host frame; the ways a user ends it."""
        xvfb = self.xvfb(1024, 768)
        try:
            name = "its own window shows a host frame unscaled"
            prog, window_id = self.start_standalone(xvfb, name)
            if prog is not None:
                size = xvfb.run("xdotool", "getwindowgeometry", window_id)
                self.result("its own window is 800x600", "Geometry: 800x600" in size,
                            size.replace("\n", " ").strip())
                self.check_picture(name, lambda: xvfb.capture(window_id),
                                   lambda: prog.status() is None, framed((800, 600), 1))
                self.ends_by(prog, xvfb, ["key", "x"], "a key ends it")
            self.check_resize(xvfb)
            name = "the window manager's delete request ends it with status 0"
            prog, window_id = self.start_standalone(xvfb, name)
            if prog is not None:
                client = XClient(xvfb.display)
                try:
                    client.ask_to_close(int(window_id))
                    asked = time.monotonic()
                    status = prog.wait(EXIT_TIMEOUT)
                    self.result(name, status == 0, "status %s after %.2f s" % (
                        status, time.monotonic() - asked))
                finally:
                    client.close()
                prog.stop()
            for button, label in (("1", "left"), ("3", "right")):
                name = "the %s button ends it" % label
                prog, _ = self.start_standalone(xvfb, name)
                if prog is not None:
                    self.ends_by(prog, xvfb, ["click", button], name)
            self.check_pointer(xvfb)
        finally:
            xvfb.close()

    def check_resize(self, xvfb):
        """Made wider, the window keeps the frame at its largest 4:3 size, here unscaled,
        centred between black bars."""
        name = "resized to 1000x600: the host frame centred on black"
        prog, window_id = self.start_standalone(xvfb, name)
        if prog is None:
            return
        xvfb.run("xdotool", "windowsize", window_id, "1000", "600")
        if not poll(lambda: "Geometry: 1000x600" in xvfb.run("xdotool", "getwindowgeometry",
                                                             window_id), 10):
            return self.result(name, False, "the window did not take the new size")
        self.check_picture(name, lambda: xvfb.capture(window_id), lambda: prog.status() is None,
                           framed((1000, 600), 1))
        self.ends_by(prog, xvfb, ["key", "x"], "a key ends it after the resize")

    @staticmethod
    def move_about(xvfb, prog, near, far, seconds):
        """Moves the pointer to far, then to and fro between far and near for up to seconds or
        until the program ends. The program compares the position it read at its last frame
        when a move comes, as the Windows saver does, so one move alone is never judged: a hand
        on a mouse makes many. Returns the seconds from the first move to the end, or None."""
        began = time.monotonic()
        spot = [far, near]

        def move():
            if prog.status() is None:
                xvfb.run("xdotool", "mousemove", *map(str, spot[0]))
                spot.reverse()
            return prog.status() is not None

        poll(move, seconds, 0.1)
        return time.monotonic() - began if prog.status() is not None else None

    def check_pointer(self, xvfb):
        """Once well past its first ten frames, moving within 3 pixels on both axes does not end
        it, and moving 20 pixels later does."""
        prog, _ = self.start_standalone(xvfb, "pointer moves")
        if prog is None:
            return
        # Not a wait for something to happen: the program ignores moves in its first ten frames
        # by its own clock, and this is twenty frame periods past the first frame seen drawn.
        time.sleep(1.0)
        x, y = xvfb.size[0] // 2, xvfb.size[1] // 2
        self.move_about(xvfb, prog, (x + 2, y + 3), (x + 3, y + 3), STAY_TIME)
        status = prog.status()
        self.result("moving 3 pixels does not end it", status is None,
                    "running" if status is None else "ended with status %d" % status)
        if status is None:
            took = self.move_about(xvfb, prog, (x + 22, y + 3), (x + 23, y + 3), EXIT_TIMEOUT)
            status = prog.wait(EXIT_TIMEOUT)
            self.result("moving 20 pixels later ends it with status 0", status == 0,
                        "status %d after %.2f s" % (status, took) if took is not None else
                        "still running %.0f s later" % EXIT_TIMEOUT)
        prog.stop()

    # Errors --------------------------------------------------------------------------------

    def check_errors(self):
        """One line on standard error naming the problem, and status 2. A display is at hand
        for the bad options, so that their refusal cannot come from a missing display."""
        unused = ":%d" % next(n for n in range(4242, 5000)
                              if not os.path.exists("/tmp/.X11-unix/X%d" % n))
        xvfb = self.xvfb(640, 480)
        try:
            cases = [  # what it is, the arguments, the environment, what the line must name
                ("an unknown option", ["--sparkle"], xvfb.env(), "--sparkle"),
                ("--window-id without its window", ["--window-id"], xvfb.env(), "window-id"),
                ("an unreachable display", [], xvfb.env(DISPLAY=unused), unused),
                ("an unreachable display with --root", ["--root"], xvfb.env(DISPLAY=unused),
                 unused),
                ("-display naming an unreachable display", ["-display", unused, "--root"],
                 xvfb.env(), unused),
                ("a window id that names no window", ["-window-id", "0x7ffffe0"], xvfb.env(),
                 "0x7ffffe0"),
                ("XSCREENSAVER_WINDOW that is not a window id", ["--root"],
                 xvfb.env(XSCREENSAVER_WINDOW="0x12 ab"), "XSCREENSAVER_WINDOW"),
            ]
            # X's ids have 29 bits: the root's id with a bit above them must not be cut back to
            # the root's own.
            past = "0x1%08x" % int(xvfb.root_id(), 16)
            cases += [
                ("a window id past X's 29 bits", ["-window-id", past], xvfb.env(), past),
                ("XSCREENSAVER_WINDOW past X's 29 bits", ["--root"],
                 xvfb.env(XSCREENSAVER_WINDOW=past), "XSCREENSAVER_WINDOW"),
            ]
            for label, args, env, named in cases:
                self.expect_failure(label, args, env, 2, named)

            # Wider than 16-bit coordinates reach: refused, not drawn at wrapped positions.
            client = XClient(xvfb.display)
            try:
                wide = client.window(0, 0, 33000, 20, GREEN)
                self.expect_failure("a window 33000 pixels wide", ["-window-id", str(wide)],
                                    xvfb.env(), 1, "33000x20")
            finally:
                client.close()

            # Blanks around the id are the daemon's way of writing it, not an error.
            name = "XSCREENSAVER_WINDOW with blanks around the id draws there"
            prog = self.start(["--root"], xvfb.env(XSCREENSAVER_WINDOW=" %s\n" % xvfb.root_id()))
            drawn = poll(lambda: prog.status() is not None or not is_black(xvfb.capture()[2]),
                         START_TIMEOUT)
            self.result(name, drawn and prog.status() is None, "status %s; stderr %r" % (
                prog.status(), prog.stderr()[-300:]))
            prog.stop()
        finally:
            xvfb.close()
        xvfb = self.xvfb(640, 480, depth=8)
        try:
            for label, args in (("--root", ["--root"]), ("its own window", [])):
                self.expect_failure("%s on a PseudoColor screen of depth 8" % label, args,
                                    xvfb.env(), 1, "PseudoColor")
        finally:
            xvfb.close()

    def expect_failure(self, label, args, env, expected, named):
        prog = self.start(args, env)
        status = prog.wait(EXIT_TIMEOUT)
        prog.stop()
        lines = prog.stderr().splitlines()
        self.result("%s: status %d and one line naming it" % (label, expected),
                    status == expected and len(lines) == 1 and named in lines[0],
                    "status %s, stderr %r" % (status, lines))

    # Windows given by id ------------------------------------------------------------------

    def frame_colours(self):
        """Every colour that a frame shows: black and the dot ramp's cells (the sheet's columns
        794 and 795, rows 0 to 19), read from the sprite sheet. The colour key, index 1, is
        never drawn."""
        with open(os.path.join(SOURCE_ROOT, "resources", "chara.bmp"), "rb") as f:
            data = f.read()
        number = lambda at: int.from_bytes(data[at:at + 4], "little", signed=True)
        pixels, header, width, height = number(10), number(14), number(18), number(22)
        table = 14 + header
        colours = [bytes(data[table + 4 * i:table + 4 * i + 3][::-1]) for i in range(256)]
        row = (width + 3) // 4 * 4
        indices = {0}
        for y in range(20):  # the bitmap's rows run from the bottom up
            at = pixels + (height - 1 - y) * row + 794
            indices.update(data[at:at + 2])
        indices.discard(1)
        return [colours[i] for i in sorted(indices)]

    def shot(self, client, window, size):
        """A window's picture as (width, height, rgb), each pixel mapped back to the frame
        colour that the visual's masks make of it; a pixel of no frame colour shows magenta."""
        values, masks = client.pixels(window, *size)
        rgb, _ = decode(values, masks, self.colours)
        return size[0], size[1], rgb

    @staticmethod
    def outside(before, after, width, box):
        """How many pixels differ between two pictures of the screen outside box (x, y, w, h)."""
        x, y, w, h = box
        differing = 0
        for row in range(len(before) // width):
            a = before[row * width:(row + 1) * width]
            b = after[row * width:(row + 1) * width]
            if y <= row < y + h:
                a, b = a[:x] + a[x + w:], b[:x] + b[x + w:]
            if a != b:
                differing += sum(1 for p, q in zip(a, b) if p != q)
        return differing

    def drawn(self, client, window, size, prog):
        """Waits until the window shows frame colours only and some that are not black."""
        def ready():
            if prog.status() is not None:
                return True
            values, masks = client.pixels(window, *size)
            rgb, strangers = decode(values, masks, self.colours)
            return strangers == 0 and not is_black(rgb)
        return poll(ready, START_TIMEOUT, 0.1) and prog.status() is None

    def check_windows(self):
        self.colours = self.frame_colours()
        xvfb = self.xvfb(1024, 768)
        client = XClient(xvfb.display)
        try:
            self.check_given_window(xvfb, client)
            self.check_alpha_window(xvfb, client)
            self.check_preview(xvfb, client)
            self.check_given_resized(xvfb, client)
            self.check_given_destroyed(xvfb, client)
        finally:
            client.close()
            xvfb.close()

    def check_alpha_window(self, xvfb, client):
        """-window-id into a window of a 32-bit visual whose top byte is alpha: a host frame,
        every pixel of it opaque."""
        box = (112, 84, 800, 600)
        window = client.alpha_window(*box)
        name = "-window-id into a 32-bit window with alpha: a host frame, opaque"
        if window is None:
            return self.result(name, False, "the server has no 32-bit true-colour visual")
        prog = self.start(["-window-id", hex(window)], xvfb.env())
        try:
            self.check_picture(name, lambda: self.shot(client, window, box[2:]),
                               lambda: prog.status() is None, framed(box[2:], 1))
            values, _ = client.pixels(window, *box[2:])
            clear = sum(1 for value in values if value >> 24 != 0xFF)
            self.result("-window-id into a 32-bit window with alpha: no pixel transparent",
                        clear == 0, "%d of %d pixels not opaque" % (clear, len(values)))
        finally:
            prog.stop()
            client.destroy(window)

    def check_given_window(self, xvfb, client):
        """-window-id into a window that is not the root: the picture in it, nothing outside."""
        box = (112, 84, 800, 600)
        before, _ = client.pixels(client.root, *xvfb.size)
        window = client.window(*box, GREEN)
        env = xvfb.env()
        del env["DISPLAY"]  # the display is named on the command line
        prog = self.start(["-display", xvfb.display, "-window-id", hex(window)], env)
        name = "-window-id into a window of its own shows a host frame"
        shot = lambda: self.shot(client, window, box[2:])
        self.check_picture(name, shot, lambda: prog.status() is None, framed(box[2:], 1))
        after, _ = client.pixels(client.root, *xvfb.size)
        differing = self.outside(before, after, xvfb.size[0], box)
        self.result("-window-id: the screen outside the window is untouched", differing == 0,
                    "%d pixels changed" % differing)

        # Another window over its lower right part, where the card does not come in the first
        # frames, then gone: the server paints the part green again, and the program must draw
        # it anew.
        cover = client.window(box[0] + 500, box[1] + 350, 300, 250, RED)
        client.destroy(cover)
        # Both calls wait for the server: once destroy returns, the server has painted the
        # uncovered part green, so the picture is all frame colours again only once the program
        # has drawn that part anew.
        last = [None]

        def strangers():
            last[0] = shot()
            rgb = last[0][2]
            return sum(1 for i in range(0, len(rgb), 3) if rgb[i:i + 3] == STRANGER)

        left = 0 if poll(lambda: strangers() == 0, EXIT_TIMEOUT, 0.05) else strangers()
        self.result("-window-id: a part uncovered again is drawn again", left == 0,
                    "%d pixels are neither black nor a dot's colour after %.0f s (screenshot: %s)"
                    % (left, EXIT_TIMEOUT, self.keep_picture("uncovered", last[0])) if left else "")
        prog.proc.send_signal(signal.SIGTERM)
        status = prog.wait(EXIT_TIMEOUT)
        self.result("-window-id: SIGTERM ends it with status 0", status == 0,
                    "status %s; stderr %r" % (status, prog.stderr()[-300:]))
        client.destroy(window)

    def check_preview(self, xvfb, client):
        """XScreenSaver's settings preview: --root -window-id ID, the last one winning, into a
        window of another shape: the frame centred in it between black bars, nothing on the
        root."""
        box = (112, 34, 800, 700)
        before, _ = client.pixels(client.root, *xvfb.size)
        window = client.window(*box, GREEN)
        prog = self.start(["--root", "-window-id", hex(window)], xvfb.env())
        self.check_picture("--root -window-id into an 800x700 window: the host frame centred",
                           lambda: self.shot(client, window, box[2:]),
                           lambda: prog.status() is None, framed(box[2:], 1))
        after, _ = client.pixels(client.root, *xvfb.size)
        differing = self.outside(before, after, xvfb.size[0], box)
        self.result("--root -window-id: the root outside the window is untouched",
                    differing == 0, "%d pixels changed" % differing)
        prog.stop()
        client.destroy(window)

    def start_in(self, xvfb, client, box, args, name):
        """Makes a window at box (x, y, width, height) and starts the program with args and the
        window's id, and waits until it draws there. Returns (the window, the Program), or (the
        window, None) after reporting that name failed."""
        window = client.window(*box, GREEN)
        prog = self.start(args + [hex(window)], xvfb.env())
        if self.drawn(client, window, box[2:], prog):
            return window, prog
        self.result(name, False, "no picture (status %s; stderr %r)" % (
            prog.status(), prog.stderr()[-300:]))
        prog.stop()
        return window, None

    def check_given_resized(self, xvfb, client):
        """The window given grows wider: the picture follows, the frame unscaled between black
        bars."""
        name = "-window-id: resized to 1000x600, the host frame centred on black"
        window, prog = self.start_in(xvfb, client, (12, 84, 800, 600), ["-window-id"], name)
        if prog is not None:
            client.resize(window, 1000, 600)
            self.check_picture(name, lambda: self.shot(client, window, (1000, 600)),
                               lambda: prog.status() is None, framed((1000, 600), 1))
            prog.stop()
        client.destroy(window)

    def check_given_destroyed(self, xvfb, client):
        name = "-window-id: the window destroyed under it ends it with status 0 at once"
        window, prog = self.start_in(xvfb, client, (100, 100, 400, 300), ["-window-id"], name)
        if prog is None:
            client.destroy(window)
            return
        client.destroy(window)
        destroyed = time.monotonic()
        status = prog.wait(EXIT_TIMEOUT)
        took = time.monotonic() - destroyed
        self.result(name, status == 0 and took < QUICK_END, "status %s after %.2f s; stderr %r" % (
            status, took, prog.stderr()[-300:]))
        prog.stop()

    # Other displays ------------------------------------------------------------------------

    def check_displays(self):
        self.colours = self.frame_colours()
        runs = [  # what, the server's size and options, the scale of the picture
            ("without MIT-SHM", (1600, 1200), {"extra": ("-extension", "MIT-SHM")}, 2),
            ("on a depth 16 screen", (800, 600), {"depth": 16}, 1),
            ("on a depth 30 screen", (800, 600), {"depth": 30}, 1),
        ]
        for label, size, server, scale in runs:
            xvfb = self.xvfb(*size, **server)
            client = XClient(xvfb.display)
            try:
                if "extra" in server:
                    missing = "MIT-SHM" not in xvfb.run("xdpyinfo", "-queryExtensions")
                    self.result("the server %s has none" % label, missing)
                    # The screen is 24 bits deep: ImageMagick's screenshot is exact and quicker.
                    capture = lambda: xvfb.capture("root")
                else:
                    capture = lambda: self.shot(client, client.root, size)
                prog = self.start(["--root"], xvfb.env())
                self.check_picture("--root %s shows a host frame" % label, capture,
                                   lambda: prog.status() is None, framed(size, scale))
                prog.stop()
            finally:
                client.close()
                xvfb.close()

        xvfb = self.xvfb(640, 480)
        try:
            prog = self.start(["--root"], xvfb.env())
            name = "the X server killed under it: status 1 and one line at once"
            if not poll(lambda: prog.status() is not None or not is_black(xvfb.capture()[2]),
                        START_TIMEOUT) or prog.status() is not None:
                return self.result(name, False, "no picture (status %s; stderr %r)" % (
                    prog.status(), prog.stderr()[-300:]))
            xvfb.proc.kill()
            killed = time.monotonic()
            status = prog.wait(EXIT_TIMEOUT)
            took = time.monotonic() - killed
            lines = prog.stderr().splitlines()
            self.result(name, status == 1 and len(lines) == 1 and took < QUICK_END,
                        "status %s after %.2f s; stderr %r" % (status, took, lines))
        finally:
            xvfb.close()

    CHECKS = {"daemon": check_daemon, "modes": check_modes, "standalone": check_standalone,
              "windows": check_windows, "displays": check_displays, "errors": check_errors}

    def run(self, names):
        try:
            for name in names:
                try:
                    Suite.CHECKS[name](self)
                except (OSError, RuntimeError, subprocess.SubprocessError) as error:
                    self.result(name, False, "broke off: %s" % error)
                finally:
                    for prog in self.started:
                        prog.stop()
                    self.started = []
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="the native program")
    parser.add_argument("--recorder", required=True, help="the host build's frame recorder")
    parser.add_argument("--check", action="append", choices=sorted(Suite.CHECKS),
                        help="run only this check (repeatable); all by default")
    parser.add_argument("--artifacts", default=os.path.join(SOURCE_ROOT, "build", "native-e2e"),
                        help="where screenshots and logs of failures go")
    options = parser.parse_args()
    for path in (options.program, options.recorder):
        if not os.access(path, os.X_OK):
            log("FAIL %s is not a program (build the host preset first)" % path)
            return 1
    suite = Suite(os.path.abspath(options.program), os.path.abspath(options.recorder),
                  options.artifacts)
    began = time.monotonic()
    suite.run(options.check or list(Suite.CHECKS))
    log("took %.0f s" % (time.monotonic() - began))
    return suite.closing()


if __name__ == "__main__":
    sys.exit(main())
