#!/usr/bin/env python3
"""End-to-end checks of the native program on Wayland, each on private headless compositors that
it starts and ends.

    wayland_e2e.py --program build/host/src/app/mizuvane \\
                   --recorder build/host/tools/recorder/recorder \\
                   --pointer build/host/tests/wayland_e2e/virtual_pointer --check outputs

Checks:
  harness  the tools themselves: sway starts, grim takes a picture of each output, wtype and the
           virtual pointer reach the seat, weston starts and its screenshooter answers
  outputs  sway with outputs of 800 x 600 and 1600 x 1200: a host frame on each (unscaled, and at
           twice its size); outputs added while it runs, one of them at scale 2: the picture on
           them too, exact in the output's own pixels; an output turned off: it runs on and
           draws on the others; SIGTERM ends it with status 0
  input    a key ends it with status 0, but not a key held when it starts; a left and a right
           click end it; moving the pointer within 3 pixels does not, 20 pixels does
  lost     sway killed under it: status 1 and one line within a second
  idle     swayidle -w timeout 1 starts it after a second without input, and a key ends it
  weston   weston's headless backend, which has no layer shell: a full-screen window showing a
           host frame, ended by SIGTERM with status 0

The compositors refuse to run as root: as root, they and every client run as the user nobody,
with the program copied into a folder that it can read. Waits poll with generous limits, so a
slow machine is slow, not failing.
"""

import argparse
import glob
import json
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "native_e2e"))
from xsession import (  # noqa: E402  (found through the path above)
    FRAME_HEIGHT, FRAME_WIDTH, START_TIMEOUT, PictureChecks, framed, log, poll, stop, write_ppm)

SOURCE_ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
EXIT_TIMEOUT = 20.0  # a program that should end
STAY_TIME = 1.5  # a program that should not end: no reaction within this time
QUICK_END = 1.0  # a program that must end at once: a few frames, with room for a slow machine
FRAME_SECONDS = 0.05


class User:
    """Who runs the compositors and their clients: nobody when this runs as root (the compositors
    refuse root), else the user running it. prefix runs a command as that user; setpriv also
    ends the command when this script dies, so a broken-off run leaves nothing behind."""

    def __init__(self):
        root = os.geteuid() == 0
        self.entry = pwd.getpwnam("nobody") if root else pwd.getpwuid(os.geteuid())
        self.prefix = ["setpriv", "--reuid=%d" % self.entry.pw_uid,
                       "--regid=%d" % self.entry.pw_gid, "--clear-groups", "--pdeathsig", "TERM"]
        if not root:
            self.prefix = ["setpriv", "--pdeathsig", "TERM"]

    def own(self, path, mode):
        os.chmod(path, mode)
        os.chown(path, self.entry.pw_uid, self.entry.pw_gid)


def read_ppm(data):
    """(width, height, RGB bytes row by row) of a binary PPM."""
    fields = data.split(maxsplit=4)
    if len(fields) < 5 or fields[0] != b"P6" or fields[3] != b"255":
        raise RuntimeError("unexpected screenshot header %r" % data[:20])
    width, height = int(fields[1]), int(fields[2])
    return width, height, fields[4][:width * height * 3]


def uniform(rgb):
    """True when every pixel of the picture is of one colour."""
    return rgb.count(rgb[:3]) * 3 == len(rgb)


class Compositor:
    """A private compositor run as user, in folder: its runtime folder (mode 0700, as Wayland
    asks), its home and its log are there."""

    def __init__(self, user, folder, name):
        self.user = user
        self.folder = folder
        own = tempfile.mkdtemp(prefix=name + "-", dir=folder)
        os.chmod(own, 0o755)
        self.runtime = os.path.join(own, "run")
        self.home = os.path.join(own, "home")
        for path in (self.runtime, self.home):
            os.mkdir(path)
            user.own(path, 0o700)
        self.log_path = os.path.join(own, name + ".log")
        self.socket = None
        self.proc = None

    def env(self, **extra):
        env = {"HOME": self.home, "XDG_RUNTIME_DIR": self.runtime, "PATH": "/usr/bin:/bin",
               "USER": self.user.entry.pw_name, "LOGNAME": self.user.entry.pw_name}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        if self.socket:
            env["WAYLAND_DISPLAY"] = self.socket
        env.update(extra)
        return env

    def start(self, args, env):
        with open(self.log_path, "ab") as out:
            self.proc = subprocess.Popen(self.user.prefix + args, env=env, cwd=self.home,
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=out)

    def popen(self, args, **options):
        """A client of the compositor, as its user."""
        options.setdefault("stdin", subprocess.DEVNULL)
        return subprocess.Popen(self.user.prefix + args, env=options.pop("env", self.env()),
                                cwd=self.home, **options)

    def run(self, *args, timeout=20.0):
        return subprocess.run(self.user.prefix + list(args), env=self.env(), cwd=self.home,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout)

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def log_tail(self, size=1500):
        with open(self.log_path, errors="replace") as f:
            return f.read()[-size:]

    def close(self):
        if self.proc is not None:
            stop(self.proc)


class Sway(Compositor):
    """Headless sway with the pixman renderer and no input devices but the virtual ones that the
    checks make. outputs: (name, mode, scale) for each output that the configuration sets up,
    the first present ones made at the start, the rest when add_output asks for them."""

    def __init__(self, user, folder, outputs, present=1):
        super().__init__(user, folder, "sway")
        self.outputs = {name: (mode, scale) for name, mode, scale in outputs}
        config = os.path.join(os.path.dirname(self.runtime), "sway.config")
        with open(config, "w") as f:
            f.write("xwayland disable\n")
            for name, mode, scale in outputs:
                f.write("output %s mode %s scale %s\n" % (name, mode, scale))
        os.chmod(config, 0o644)
        self.start(["sway", "--config", config],
                   self.env(WLR_BACKENDS="headless", WLR_RENDERER="pixman",
                            WLR_LIBINPUT_NO_DEVICES="1", WLR_HEADLESS_OUTPUTS=str(present)))
        names = [name for name, _, _ in outputs[:present]]
        if not poll(lambda: not self.alive() or self.ready(names), START_TIMEOUT, 0.1) or \
                not self.alive():
            raise RuntimeError("sway did not start (%s)" % self.log_tail(600).replace("\n", "; "))

    def env(self, **extra):
        sockets = glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock"))
        if sockets:
            extra.setdefault("SWAYSOCK", sockets[0])
        return super().env(**extra)

    def ready(self, names):
        """True once sway listens and shows the outputs names in their configured modes."""
        if self.socket is None:
            found = [os.path.basename(p) for p in glob.glob(os.path.join(self.runtime, "wayland-*"))
                     if not p.endswith(".lock")]
            if not found:
                return False
            self.socket = found[0]
        if not glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock")):
            return False
        shown = self.output_modes()
        return shown is not None and all(shown.get(n) == self.outputs[n] for n in names)

    def output_modes(self):
        """{name: (mode, scale)} of the outputs that sway has, or None when it does not answer."""
        answer = self.run("swaymsg", "--raw", "--type", "get_outputs")
        if answer.returncode != 0:
            return None
        modes = {}
        for output in json.loads(answer.stdout):
            mode = output.get("current_mode") or {}
            modes[output["name"]] = ("%dx%d" % (mode.get("width", 0), mode.get("height", 0)),
                                     output.get("scale", 1))
        return modes

    def add_output(self, name):
        """Asks sway for one more output, which must come as name in its configured mode."""
        answer = self.run("swaymsg", "create_output")
        if answer.returncode != 0:
            raise RuntimeError("swaymsg create_output: %r" % answer.stdout)
        if not poll(lambda: self.ready([name]), START_TIMEOUT, 0.1):
            raise RuntimeError("output %s did not come as configured (%s)" % (
                name, self.output_modes()))

    def size(self, name):
        """The output's size in its own pixels."""
        mode, _ = self.outputs[name]
        return tuple(int(n) for n in mode.split("x"))

    def capture(self, name):
        """(width, height, rgb) of one output, in its own pixels (grim takes the largest scale
        of the outputs it captures, here that output's own)."""
        shot = subprocess.run(self.user.prefix + ["grim", "-o", name, "-t", "ppm", "-"],
                              env=self.env(), cwd=self.home, check=True, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=30)
        return read_ppm(shot.stdout)


class Weston(Compositor):
    """Weston's headless backend with the pixman renderer and one output of size; --debug offers
    the screenshooter protocol."""

    SOCKET = "mizuvane-e2e"

    def __init__(self, user, folder, size):
        super().__init__(user, folder, "weston")
        self.size = size
        self.start(["weston", "--backend=headless-backend.so", "--use-pixman", "--debug",
                    "--no-config", "--idle-time=0", "--socket=" + self.SOCKET,
                    "--width=%d" % size[0], "--height=%d" % size[1]], self.env())
        socket = os.path.join(self.runtime, self.SOCKET)
        if not poll(lambda: not self.alive() or os.path.exists(socket), START_TIMEOUT, 0.1) or \
                not self.alive():
            raise RuntimeError("weston did not start (%s)" % self.log_tail(600).replace("\n", "; "))
        self.socket = self.SOCKET

    def capture(self):
        """(width, height, rgb) of the whole screen. weston-screenshooter writes a PNG into the
        folder it runs in; ImageMagick makes a PPM of it."""
        for old in glob.glob(os.path.join(self.home, "wayland-screenshot-*.png")):
            os.remove(old)
        self.run("weston-screenshooter")
        shots = glob.glob(os.path.join(self.home, "wayland-screenshot-*.png"))
        if not shots:
            raise RuntimeError("weston-screenshooter wrote no picture")
        data = subprocess.run(["convert", shots[0], "-depth", "8", "ppm:-"], check=True,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        return read_ppm(data)


class Program:
    """One run of the program as the compositor's user, its standard error kept in a file."""

    def __init__(self, path, args, compositor, folder, env=None):
        self.started = time.time()
        self.err_path = os.path.join(folder, "program-%d.err" % time.monotonic_ns())
        with open(self.err_path, "wb") as err:
            self.proc = compositor.popen([path, *args], env=env or compositor.env(),
                                         stdout=subprocess.DEVNULL, stderr=err)

    def status(self):
        return self.proc.poll()

    def alive(self):
        return self.proc.poll() is None

    def wait(self, timeout):
        """The exit status, or None when still running after timeout seconds."""
        poll(lambda: self.proc.poll() is not None, timeout, 0.01)
        return self.proc.poll()

    def stderr(self):
        with open(self.err_path, errors="replace") as f:
            return f.read()

    def stop(self):
        stop(self.proc)

    close = stop


class Pointer:
    """Our virtual-pointer client, kept running so that the seat keeps one pointer."""

    def __init__(self, path, compositor):
        self.proc = compositor.popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, bufsize=1)

    def send(self, *words):
        """Sends one command; returns once the compositor has handled it."""
        self.proc.stdin.write(" ".join(str(w) for w in words) + "\n")
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline().strip()
        if answer != "ok":
            raise RuntimeError("virtual pointer: %r" % (answer or "ended"))

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                stop(self.proc)


class Suite(PictureChecks):
    def __init__(self, program, recorder, pointer, artifacts):
        super().__init__()
        self.user = User()
        # The folder holds the program and the compositors' folders: the user must enter it.
        self.folder = tempfile.mkdtemp(prefix="mizuvane-wayland-e2e-", dir="/tmp")
        os.chmod(self.folder, 0o755)
        self.program = os.path.join(self.folder, "mizuvane")
        # The pointer client only for the checks that move or click (the package's own test
        # runs the installed program without one).
        self.pointer = os.path.join(self.folder, "virtual_pointer") if pointer else None
        for source, copy in ((program, self.program), (pointer, self.pointer)):
            if source is None:
                continue
            shutil.copyfile(source, copy)
            os.chmod(copy, 0o755)
        self.recorder = recorder
        self.artifacts = artifacts
        self.started = []  # every run and compositor, so that a check that breaks off leaves none

    # Results -------------------------------------------------------------------------------

    def keep_log(self, name, compositor):
        path = self.artifact(name, ".log")
        shutil.copyfile(compositor.log_path, path)
        return path

    def sway(self, outputs, present=1):
        sway = Sway(self.user, self.folder, outputs, present)
        self.started.append(sway)
        return sway

    def weston(self, size):
        weston = Weston(self.user, self.folder, size)
        self.started.append(weston)
        return weston

    def start(self, compositor, args=(), env=None):
        prog = Program(self.program, list(args), compositor, self.folder, env)
        self.started.append(prog)
        return prog

    def start_pointer(self, compositor):
        if self.pointer is None:
            raise RuntimeError("this check moves the pointer: give --pointer")
        pointer = Pointer(self.pointer, compositor)
        self.started.append(pointer)
        return pointer

    # Pictures ------------------------------------------------------------------------------

    def check_later_picture(self, name, capture, prog, first_seen, reduce):
        """One screenshot of a program that has run for a while, whose frames by now depend on
        its seed, the time in seconds when it started: that is one of the seconds from its
        start to its first picture (first_seen). Looks for the screenshot among the host's
        frames of each of those seeds, up to the frame that the clock has reached."""
        shot, frame, why = self.shown(capture, prog, reduce)
        taken = time.time()
        if not prog.alive():
            return self.result(name, False, "it ended (status %s; stderr %r)" % (
                prog.status(), prog.stderr()[-300:]))
        if frame is None:
            return self.result(name, False, "%s (screenshot: %s)" % (
                why, self.keep_picture(name, shot) if shot else "none"))
        path = os.path.join(self.folder, "later.ppm")
        write_ppm(path, FRAME_WIDTH, FRAME_HEIGHT, frame)
        last = int((taken - prog.started) / FRAME_SECONDS) + 20
        report = ""
        for seed in range(int(prog.started), int(first_seen) + 1):
            found = subprocess.run([self.recorder, "match", path, "--first", "1", "--last",
                                    str(last), "--seed", str(seed)], stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True)
            if found.returncode == 0:
                return self.result(name, True, "frame %s of seed %d" % (found.stdout.strip(),
                                                                        seed))
            report = found.stdout.strip()
        return self.result(name, False, "%s (screenshot: %s)" % (
            report.replace("\n", "; "), self.keep_picture(name, shot)))

    @staticmethod
    def shown(capture, prog, reduce):
        """Waits until a screenshot holds a picture that reduce makes an 800 x 600 frame of,
        and not one of a single colour: until the program's surface is there, an output shows
        the compositor's background, which sway paints grey. Returns the last screenshot, its
        frame or None, and why not."""
        seen = [None, None, "no screenshot"]

        def probe():
            if not prog.alive():
                return True
            shot = capture()
            frame, why = reduce(*shot)
            if frame is not None and uniform(frame):
                frame, why = None, "the picture is of one colour"
            seen[:] = [shot, frame, why]
            return frame is not None

        poll(probe, START_TIMEOUT, 0.1)
        return seen

    def first_picture(self, capture, prog, reduce=framed((FRAME_WIDTH, FRAME_HEIGHT), 1)):
        """Waits until the program shows its picture; returns the time, or None."""
        _, frame, _ = self.shown(capture, prog, reduce)
        return time.time() if frame is not None and prog.alive() else None

    def ends_with(self, name, prog, expected, since, within=EXIT_TIMEOUT, lines=None):
        """Waits for the program to end; passes when it ends with status expected within
        within seconds of since (and with lines lines on stderr, when given)."""
        status = prog.wait(max(within, EXIT_TIMEOUT))
        took = time.monotonic() - since
        err = prog.stderr().splitlines()
        ok = status == expected and took <= within and (lines is None or len(err) == lines)
        if status is None:
            prog.stop()
            return self.result(name, False, "still running %.0f s later" % EXIT_TIMEOUT)
        return self.result(name, ok, "status %d after %.2f s%s" % (
            status, took, "" if ok and lines is None else "; stderr %r" % err[-5:]))

    def stays(self, name, prog, seconds=STAY_TIME):
        status = prog.wait(seconds)
        return self.result(name, status is None, "running" if status is None else
                           "ended with status %d; stderr %r" % (status, prog.stderr()[-300:]))

    # The tools -----------------------------------------------------------------------------

    def check_harness(self):
        """What the other checks stand on, proven without the program."""
        sway = self.sway([("HEADLESS-1", "800x600", 1), ("HEADLESS-2", "1600x1200", 2)])
        self.result("sway starts headless as %s" % self.user.entry.pw_name, True, sway.socket)
        shot = sway.capture("HEADLESS-1")
        self.result("grim takes an 800x600 output", shot[:2] == (800, 600), "%dx%d" % shot[:2])
        sway.add_output("HEADLESS-2")
        shot = sway.capture("HEADLESS-2")
        self.result("an output added at scale 2: grim takes its 1600x1200 pixels",
                    shot[:2] == (1600, 1200), "%dx%d" % shot[:2])
        pointer = self.start_pointer(sway)
        pointer.send("to", 400, 300, 2400, 600)
        pointer.send("move", 5, -3)
        pointer.send("button", "left")
        seats = json.loads(sway.run("swaymsg", "--raw", "--type", "get_seats").stdout)
        kinds = {d.get("type") for s in seats for d in s.get("devices", [])}
        self.result("the virtual pointer is a pointer of the seat", "pointer" in kinds,
                    "devices: %s" % sorted(kinds))
        pointer.close()
        typed = sway.run("wtype", "-s", "300", "x")
        self.result("wtype types a key", typed.returncode == 0, typed.stderr.decode()[-200:])
        sway.close()
        weston = self.weston((800, 600))
        shot = weston.capture()
        self.result("weston starts; its screenshooter takes the 800x600 screen",
                    shot[:2] == (800, 600), "%dx%d" % shot[:2])
        weston.close()

    # On sway -------------------------------------------------------------------------------

    def check_outputs(self):
        outputs = [("HEADLESS-1", "800x600", 1), ("HEADLESS-2", "1600x1200", 1),
                   ("HEADLESS-3", "800x600", 1), ("HEADLESS-4", "1600x1200", 2)]
        sway = self.sway(outputs, present=2)
        prog = self.start(sway)
        # The first output is watched from the start, through the frames that every seed shows
        # alike; the others later, each against the frames of the program's seed.
        first = lambda: sway.capture("HEADLESS-1")
        first_seen = self.first_picture(first, prog)
        self.check_picture("an output of 800x600 shows a host frame", first, prog.alive,
                           framed((800, 600), 1))
        if first_seen is None:
            return
        later = [  # the output, whether it is added now, the check's name
            ("HEADLESS-2", False, "an output of 1600x1200 shows a host frame at twice its size"),
            ("HEADLESS-3", True, "an output of 800x600 added while it runs shows a host frame"),
            ("HEADLESS-4", True, "an output of 1600x1200 at scale 2 added while it runs shows a "
                                 "host frame in its own pixels"),
        ]
        for name, added, label in later:
            if added:
                sway.add_output(name)
            size = sway.size(name)
            self.check_later_picture(label, lambda output=name: sway.capture(output), prog,
                                     first_seen, framed(size, size[0] // FRAME_WIDTH))
        # A user turning an output off. sway 1.7 keeps the output's wl_output and the surface on
        # it then (and cannot unplug a headless output), so an output that goes is not seen here.
        disabled = sway.run("swaymsg", "output", "HEADLESS-3", "disable")
        runs_on = disabled.returncode == 0 and prog.wait(STAY_TIME) is None
        if self.result("an output disabled while it runs: it runs on", runs_on,
                       "" if runs_on else "%r; status %s; stderr %r" % (
                           disabled.stdout[-200:], prog.status(), prog.stderr()[-300:])):
            self.check_later_picture("an output disabled while it runs: the first output still "
                                     "shows a host frame", first, prog, first_seen,
                                     framed((800, 600), 1))
        if prog.alive():
            prog.proc.send_signal(signal.SIGTERM)
            self.ends_with("SIGTERM ends it with status 0", prog, 0, time.monotonic())

    def input_session(self):
        """sway with one 800x600 output and the pointer resting in its middle."""
        sway = self.sway([("HEADLESS-1", "800x600", 1)])
        pointer = self.start_pointer(sway)
        pointer.send("to", 400, 300, 800, 600)
        return sway, pointer

    def started_on(self, sway, name):
        """The program on sway, once it draws; None after reporting name failed."""
        prog = self.start(sway)
        if self.first_picture(lambda: sway.capture("HEADLESS-1"), prog) is None:
            self.result(name, False, "no picture (status %s; stderr %r)" % (
                prog.status(), prog.stderr()[-300:]))
            prog.stop()
            return None
        return prog

    def check_input(self):
        sway, pointer = self.input_session()

        # A key held down before the program starts comes with the keyboard's entry, as held,
        # and its release later: neither ends it. wtype holds the key for 10 s, by which time
        # the program must be up.
        name = "a key held at its start does not end it"
        holder = sway.popen(["wtype", "-P", "x", "-s", "10000", "-p", "x"])
        held = time.monotonic()
        time.sleep(0.5)  # wtype's key is down before the program connects
        prog = self.started_on(sway, name)
        if prog is not None:
            if time.monotonic() - held > 9.0:
                self.result(name, False, "the program took too long to start to tell")
            else:
                holder.wait(20)
                self.stays(name + ", nor its release", prog)
            if prog.alive():
                sway.run("wtype", "-s", "300", "x")
                self.ends_with("a key ends it with status 0", prog, 0, time.monotonic())
        stop(holder)

        for button in ("left", "right"):
            name = "the %s button ends it with status 0" % button
            prog = self.started_on(sway, name)
            if prog is not None:
                # sway 1.7 sends the pointer's entry to a surface that appears under it but
                # drops a click that comes within about a tenth of a second after.
                time.sleep(0.5)
                pointer.send("button", button)
                self.ends_with(name, prog, 0, time.monotonic())

        prog = self.started_on(sway, "pointer moves")
        if prog is not None:
            time.sleep(1.0)  # twenty frame periods past the first frame seen drawn
            self.move_about(pointer, prog, (402, 303), (403, 303), STAY_TIME)
            if self.stays("moving 3 pixels does not end it", prog, 0):
                since = time.monotonic()
                self.move_about(pointer, prog, (422, 303), (423, 303), EXIT_TIMEOUT)
                self.ends_with("moving 20 pixels later ends it with status 0", prog, 0, since)
        pointer.close()

    @staticmethod
    def move_about(pointer, prog, near, far, seconds):
        """Moves the pointer to far, then to and fro between far and near for up to seconds or
        until the program ends: the program judges a movement against the reading of its last
        frame, so one move alone is never judged, and a hand on a mouse makes many."""
        spot = [far, near]

        def move():
            if prog.alive():
                pointer.send("to", *spot[0], 800, 600)
                spot.reverse()
            return not prog.alive()

        poll(move, seconds, 0.1)

    def check_lost(self):
        sway = self.sway([("HEADLESS-1", "800x600", 1)])
        name = "sway killed under it: status 1 and one line within a second"
        prog = self.started_on(sway, name)
        if prog is not None:
            sway.proc.kill()
            self.ends_with(name, prog, 1, time.monotonic(), within=QUICK_END, lines=1)

    def check_idle(self):
        """swayidle starts the program as a user's configuration would: by its path, through
        the shell, after a second without input."""
        sway = self.sway([("HEADLESS-1", "800x600", 1)])
        # The wrapper, as the user, records the program's process id and exit status in a
        # folder of that user's.
        out = os.path.join(self.folder, "idle")
        os.mkdir(out)
        self.user.own(out, 0o755)
        pid_path, status_path = os.path.join(out, "pid"), os.path.join(out, "status")
        wrapper = os.path.join(self.folder, "idle.sh")
        with open(wrapper, "w") as f:
            f.write('#!/bin/sh\necho $$ >"%s.part" && mv "%s.part" "%s"\n"%s" 2>/dev/null\n'
                    'echo $? >"%s.part" && mv "%s.part" "%s"\n' % (
                        (pid_path,) * 3 + (self.program,) + (status_path,) * 3))
        os.chmod(wrapper, 0o755)
        idle = sway.popen(["swayidle", "-w", "timeout", "1", wrapper],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        began = time.monotonic()
        self.started.append(_Process(idle))
        came = poll(lambda: os.path.exists(pid_path), START_TIMEOUT, 0.05)
        after = time.monotonic() - began
        self.result("swayidle -w timeout 1 starts it after a second without input",
                    bool(came) and after >= 1.0, "after %.2f s" % after if came else
                    "not within %.0f s" % START_TIMEOUT)
        if not came:
            return
        reduce = framed((FRAME_WIDTH, FRAME_HEIGHT), 1)

        def holds_frame():
            frame, _ = reduce(*sway.capture("HEADLESS-1"))
            return frame is not None and not uniform(frame)

        shown = poll(lambda: os.path.exists(status_path) or holds_frame(), START_TIMEOUT, 0.1)
        running = not os.path.exists(status_path)
        self.result("started by swayidle, it shows its picture", bool(shown) and running,
                    "" if running else "it ended by itself")
        if running:
            sway.run("wtype", "-s", "300", "x")
            ended = poll(lambda: os.path.exists(status_path), EXIT_TIMEOUT, 0.05)
            with open(status_path if ended else os.devnull) as f:
                status = f.read().strip() or None
            self.result("started by swayidle, a key ends it with status 0", status == "0",
                        "status %s" % status)

    # On weston -----------------------------------------------------------------------------

    def check_weston(self):
        weston = self.weston((800, 600))
        # The screenshots are compared from the first one that is not weston's own desktop.
        desktop = weston.capture()
        prog = self.start(weston)
        poll(lambda: not prog.alive() or weston.capture() != desktop, START_TIMEOUT, 0.1)
        self.check_picture("on weston, a full-screen window shows a host frame", weston.capture,
                           prog.alive, framed(weston.size, 1))
        if prog.alive():
            prog.proc.send_signal(signal.SIGTERM)
            self.ends_with("on weston, SIGTERM ends it with status 0", prog, 0, time.monotonic())

    CHECKS = {"harness": check_harness, "outputs": check_outputs, "input": check_input,
              "lost": check_lost, "idle": check_idle, "weston": check_weston}

    def run(self, names):
        try:
            for name in names:
                try:
                    self.CHECKS[name](self)
                except (OSError, RuntimeError, ValueError, subprocess.SubprocessError) as error:
                    self.result(name, False, "broke off: %s" % error)
                finally:
                    for started in reversed(self.started):
                        started.close()
                    self.started = []
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)


class _Process:
    """A helper process, ended with the check."""

    def __init__(self, proc):
        self.proc = proc

    def close(self):
        stop(self.proc)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="the native program")
    parser.add_argument("--recorder", required=True, help="the host build's frame recorder")
    parser.add_argument("--pointer",
                        help="the virtual-pointer client (for the harness and input checks)")
    parser.add_argument("--check", action="append", choices=sorted(Suite.CHECKS),
                        help="run only this check (repeatable); all by default")
    parser.add_argument("--artifacts", default=os.path.join(SOURCE_ROOT, "build", "wayland-e2e"),
                        help="where screenshots and logs of failures go")
    options = parser.parse_args()
    for path in (options.program, options.recorder, options.pointer):
        if path is not None and not os.access(path, os.X_OK):
            log("FAIL %s is not a program (build the host preset first)" % path)
            return 1
    suite = Suite(os.path.abspath(options.program), os.path.abspath(options.recorder),
                  options.pointer and os.path.abspath(options.pointer), options.artifacts)
    began = time.monotonic()
    suite.run(options.check or list(Suite.CHECKS))
    log("took %.0f s" % (time.monotonic() - began))
    return suite.closing()


if __name__ == "__main__":
    sys.exit(main())
