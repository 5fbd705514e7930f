#!/usr/bin/env python3
"""End-to-end checks of the real program under Wine, driven like a user with xdotool.

run-e2e.sh starts this inside a Wine session (X display, private prefix, persistent virtual
desktop) and cleans up after it. Every check starts the program itself, acts on it and waits for
what should happen by polling with generous time limits, so a slow machine is slow, not failing.

    e2e.py --program build/windows/mizuvane.scr             # the saver
    e2e.py --program .../floor.exe --kind floor             # the floor: the checks that apply to it
"""

import argparse
import os
import subprocess
import sys
import tempfile
import threading
import time

SOURCE_ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SESSION_SH = os.path.join(SOURCE_ROOT, "scripts", "wine-session.sh")

WIDTH, HEIGHT = 800, 600
DESKTOP_SIZE = (1024, 768)

# Each of these anywhere in the command line asks for something the saver does not offer.
REFUSED_SWITCHES = ["-p", "/p", "-P", "/P", "-c", "/c", "-C", "/C", "-a", "/a", "-A", "/A"]
# The same texts inside longer arguments: the settings request with a parent window handle, and
# a path whose folder name holds a hyphen and an "a".
REFUSED_EMBEDDED = ["/c:1234", "C:\\Program Files\\my-apps\\notes.txt"]

START_TIMEOUT = 30.0  # from the start to the display mode
EXIT_TIMEOUT = 20.0  # a program that should end
STAY_TIME = 1.5  # a program that should not end: no reaction within this time
MARK_ATOM = "_MIZUVANE_E2E_MARK"


def log(text):
    print(text, flush=True)


def poll(probe, timeout, interval=0.05):
    """Calls probe until it returns something truthy or timeout seconds pass; returns the last."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


def run(*args, check=True):
    return subprocess.run(args, check=check, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True).stdout


def session(function, *args):
    """Runs one function of the shared Wine session helpers and returns its output."""
    script = 'source "$0"; "$@"'
    return subprocess.run(["bash", "-c", script, SESSION_SH, function, *args], check=True,
                          stdout=subprocess.PIPE, text=True).stdout


def desktop():
    """(x, y, width, height, window id) of the Wine desktop, or None."""
    try:
        fields = session("wine_session_desktop_geometry").split()
    except subprocess.CalledProcessError:
        return None
    return (int(fields[0]), int(fields[1]), int(fields[2]), int(fields[3]), fields[4])


_known_desktop = {"id": None, "origin": (0, 0)}


def desktop_size():
    """(width, height) of the Wine desktop, or None. Quick, for polling: it asks the X server
    about the desktop window found last, and looks for the desktop only when that one is gone."""
    if _known_desktop["id"]:
        out = run("xwininfo", "-id", _known_desktop["id"], check=False)
        fields = dict(line.strip().split(": ", 1) for line in out.splitlines() if ": " in line)
        if "Width" in fields and "Height" in fields:
            return (int(fields["Width"]), int(fields["Height"]))
    d = desktop()
    if d is None:
        return None
    _known_desktop["id"], _known_desktop["origin"] = d[4], (d[0], d[1])
    return (d[2], d[3])


def capture():
    """The 800 x 600 picture at the desktop's top-left corner as rows of RGB bytes."""
    with tempfile.NamedTemporaryFile(suffix=".ppm") as f:
        session("wine_session_screenshot", f.name)
        data = f.read()
    # Binary PPM: "P6", width, height, maximum, one blank, then the pixels.
    fields = data.split(maxsplit=4)
    if fields[0] != b"P6" or int(fields[1]) != WIDTH or int(fields[2]) != HEIGHT:
        raise RuntimeError("unexpected screenshot header %r" % data[:20])
    return fields[4][:WIDTH * HEIGHT * 3]


def pixel(picture, x, y):
    offset = (y * WIDTH + x) * 3
    return tuple(picture[offset:offset + 3])


def xdotool(*args):
    run("xdotool", *args)


def move_pointer(x, y):
    """Moves the pointer to (x, y) in desktop coordinates. The desktop keeps its top-left corner
    when the display mode changes its size."""
    ox, oy = _known_desktop["origin"]
    xdotool("mousemove", str(ox + x), str(oy + y))


class WindowWatch:
    """Watches the windows made inside the Wine desktop.

    xev reports every child window created in the desktop. mark() sets a property on the desktop
    and waits until xev has reported it, so the windows reported between two marks were made
    between them: a program that ran between the marks made exactly those.
    """

    def __init__(self, window_id):
        self.window_id = window_id
        self.lines = []
        self.lock = threading.Lock()
        self.marks = 0
        self.proc = subprocess.Popen(
            ["stdbuf", "-oL", "xev", "-id", window_id, "-event", "substructure", "-event",
             "property"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            with self.lock:
                self.lines.append(line)

    def _seen(self, atom):
        """The number of output lines up to the report of a change of atom, or 0."""
        with self.lock:
            for i, line in enumerate(self.lines):
                if "(%s)" % atom in line:
                    return i + 1
        return 0

    def mark(self):
        """Sets a property of its own on the desktop and returns the number of output lines up to
        xev's report of it."""
        self.marks += 1
        atom = "%s_%d" % (MARK_ATOM, self.marks)
        deadline = time.monotonic() + 10
        while True:  # xev may still be starting: repeat the mark until it is seen
            if subprocess.run(["xprop", "-id", self.window_id, "-f", atom, "8s", "-set", atom,
                               "mark"], stderr=subprocess.DEVNULL).returncode != 0:
                raise RuntimeError("the desktop window %s is gone" % self.window_id)
            seen = poll(lambda: self._seen(atom), 1.0, 0.01)
            if seen:
                return seen
            if time.monotonic() > deadline:
                raise RuntimeError("xev does not report property changes")

    def created_since(self, start_line):
        """Sizes (w, h) of the windows created after the given line, up to now."""
        with self.lock:
            lines = self.lines[start_line:]
        sizes = []
        for i, line in enumerate(lines):
            if line.startswith("CreateNotify") and i + 1 < len(lines):
                words = lines[i + 1].replace(",", " ").split()
                sizes.append((int(words[words.index("width") + 1]),
                              int(words[words.index("height") + 1])))
        return sizes

    def close(self):
        self.proc.kill()
        self.proc.wait()


class Program:
    """One run of the program under Wine. The wine launcher becomes the Windows process itself."""

    started = []  # every run, so that a check that breaks off leaves none behind

    def __init__(self, path, args):
        self.args = args
        self.proc = subprocess.Popen(["wine", path, *args], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        Program.started.append(self)

    def status(self):
        return self.proc.poll()

    def wait(self, timeout):
        """The exit status, or None when still running after timeout seconds."""
        poll(lambda: self.proc.poll() is not None, timeout, 0.01)
        return self.proc.poll()

    def stop(self):
        """Ends a program that is still running, and the display mode it left behind."""
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if not poll(lambda: desktop_size() == DESKTOP_SIZE, 5):
            log("  (the desktop kept the program's mode: restarting Wine)")
            session("wine_session_restart")


class Suite:
    def __init__(self, program, kind, artifacts, recorder=None):
        self.program = program
        self.recorder = recorder
        self.kind = kind
        self.artifacts = artifacts
        self.window_name = "Mizuvane" if kind == "saver" else "MizuvaneFloor"
        self.passed = 0
        self.failed = 0
        self.watch = None
    # Results -------------------------------------------------------------------------------

    def result(self, name, ok, detail=""):
        if ok:
            self.passed += 1
            log("ok   %s%s" % (name, " (%s)" % detail if detail else ""))
        else:
            self.failed += 1
            log("FAIL %s%s" % (name, ": %s" % detail if detail else ""))
        return ok

    # Helpers -------------------------------------------------------------------------------

    def keep_screen(self, name):
        """Saves the whole screen for a failure that it may explain, such as a message box."""
        os.makedirs(self.artifacts, exist_ok=True)
        path = os.path.join(self.artifacts,
                            "".join(c if c.isalnum() else "-" for c in name) + ".png")
        run("import", "-window", "root", path, check=False)
        return path

    def mark(self):
        """A mark in the window watch, which follows the desktop when Wine was restarted."""
        window_id = desktop()[4]
        if self.watch is None or self.watch.window_id != window_id:
            if self.watch is not None:
                self.watch.close()
            self.watch = WindowWatch(window_id)
        return self.watch.mark()

    def window_shown(self):
        out = run("xdotool", "search", "--name", "^%s$" % self.window_name, check=False)
        return bool(out.strip())

    def is_drawing(self):
        """True when the program draws: the floor shows its clear colour, the saver's picture
        changes from one capture to the next."""
        if self.kind == "floor":
            return pixel(capture(), 75, 18) == (128, 0, 0)
        first = capture()
        return bool(poll(lambda: capture() != first, 5, 0.1))

    def start(self, args, name):
        """Starts the program and waits until it has set its display mode and draws. Returns the
        Program, or None after reporting the failure."""
        prog = Program(self.program, args)
        if not poll(lambda: desktop_size() == (WIDTH, HEIGHT) or prog.status() is not None,
                    START_TIMEOUT, 0.05) or prog.status() is not None:
            why = "ended with status %s before it drew" % prog.status()
            if prog.status() is None:
                why = "did not set 800 x 600 within %d s (screen: %s)" % (
                    START_TIMEOUT, self.keep_screen(name))
            self.result(name, False, "%s %s" % (" ".join(args) or "(no argument)", why))
            prog.stop()
            return None
        if not poll(self.is_drawing, 10, 0.1):
            self.result(name, False, "%s: no frames drawn (screen: %s)" % (
                " ".join(args) or "(no argument)", self.keep_screen(name)))
            prog.stop()
            return None
        return prog

    def ends_by(self, prog, action, name):
        """Performs action and reports how long the program took to end with status 0."""
        action()
        acted = time.monotonic()
        status = prog.wait(EXIT_TIMEOUT)
        took = time.monotonic() - acted
        if status is None:
            prog.stop()
            return self.result(name, False, "still running %.0f s later" % EXIT_TIMEOUT)
        return self.result(name, status == 0, "status %d after %.2f s" % (status, took))

    def stays(self, prog, action, name):
        """Performs action and checks that the program goes on drawing."""
        action()
        status = prog.wait(STAY_TIME)
        if status is not None:
            return self.result(name, False, "ended with status %d" % status)
        return self.result(name, self.is_drawing(), "still drawing")

    # Checks ------------------------------------------------------------------------------

    def check_refused_switches(self):
        """Each refused switch ends at once with status 0 and shows no window."""
        for arg in REFUSED_SWITCHES + REFUSED_EMBEDDED:
            start = self.mark()
            began = time.monotonic()
            prog = Program(self.program, [arg])
            status = prog.wait(EXIT_TIMEOUT)
            took = time.monotonic() - began
            name = "refused switch %s" % arg
            if status is None:
                prog.stop()
                self.result(name, False, "still running after %.0f s" % EXIT_TIMEOUT)
                continue
            self.mark()
            made = self.watch.created_since(start)
            if made:
                self.result(name, False, "made windows %s" % made)
            else:
                self.result(name, status == 0, "status %d after %.2f s, no window" % (status, took))

    def check_runs_and_dismissals(self):
        """"/s", "/S" and no argument run the program; a key, a left and a right button press end
        it; a middle button press and the wheel do not."""
        runs = [
            (["/s"], "key press", lambda: xdotool("key", "x"),
             "middle button", lambda: xdotool("click", "2")),
            (["/S"], "left button", lambda: xdotool("click", "1"),
             "wheel", lambda: xdotool("click", "4", "click", "5")),
            ([], "right button", lambda: xdotool("click", "3"), None, None),
        ]
        move_pointer(WIDTH // 2, HEIGHT // 2)
        for args, ender, end_action, bystander, stay_action in runs:
            shown = " ".join(args) or "no argument"
            prog = self.start(args, "runs with %s" % shown)
            if prog is None:
                continue
            self.result("runs with %s" % shown, self.window_shown(), "window and frames")
            if bystander:
                self.stays(prog, stay_action, "%s does not end it" % bystander)
            if prog.status() is None:
                self.ends_by(prog, end_action, "%s ends it" % ender)
            prog.stop()

    def check_second_start(self):
        """A second start while the saver runs ends at once with status 0; the first goes on."""
        first = self.start(["/s"], "second start")
        if first is None:
            return
        start = self.mark()
        began = time.monotonic()
        second = Program(self.program, ["/s"])
        status = second.wait(EXIT_TIMEOUT)
        took = time.monotonic() - began
        if status is None:
            second.stop()
            self.result("second start ends at once", False, "still running")
        else:
            self.mark()
            made = self.watch.created_since(start)
            self.result("second start ends at once", status == 0 and not made,
                        "status %d after %.2f s, windows made: %s" % (status, took, made or "none"))
        alive = first.status() is None
        self.result("first saver goes on drawing", alive and self.is_drawing(),
                    "running" if alive else "ended with status %s" % first.status())
        self.ends_by(first, lambda: xdotool("key", "x"), "key press ends the first saver")
        first.stop()

    def start_with_early_moves(self, home):
        """Starts the saver and moves the pointer to and fro from the window's appearance until
        the display mode is set, then home, which becomes the reference: ticks begin only after
        the mode is set, and the tenth comes 450 ms after the first. Returns the program and the
        number of moves, or (None, reason) when the program did not start or the last move came
        too late to be sure it preceded the tenth tick."""
        prog = Program(self.program, ["/s"])
        if not poll(lambda: self.window_shown() or prog.status() is not None, START_TIMEOUT):
            prog.stop()
            return None, "no window within %d s" % START_TIMEOUT
        moves = 0
        unset_since = None
        deadline = time.monotonic() + START_TIMEOUT
        while prog.status() is None and time.monotonic() < deadline:
            asked = time.monotonic()
            if desktop_size() == (WIDTH, HEIGHT):
                break
            unset_since = asked  # the mode was still unset when this question was asked
            moves += 1
            offset = 60 if moves % 2 else -60
            move_pointer(home[0] + offset, home[1] + offset // 2)
        move_pointer(*home)
        if prog.status() is not None or desktop_size() != (WIDTH, HEIGHT):
            why = "status %s, desktop %s" % (prog.status(), desktop_size())
            prog.stop()
            return None, why
        if unset_since is None:
            prog.stop()
            return None, "the mode was set before the first move"
        late = time.monotonic() - unset_since
        if late > 0.3:
            prog.stop()
            return None, "the last move came up to %.2f s after the mode change" % late
        return prog, moves

    def check_movement(self, axis):
        """Moving the mouse while the saver sets up does not end it; later, 5 pixels on both axes
        are tolerated and 6 on one axis end it."""
        name = "movement of 6 pixels in %s ends it" % axis
        home = (WIDTH // 2, HEIGHT // 2)
        move_pointer(*home)
        for _ in range(3):  # a busy machine can delay the moves: try again
            prog, moves = self.start_with_early_moves(home)
            if prog is not None:
                break
        if prog is None:
            return self.result("moves while setting up", False, moves)
        if not poll(self.is_drawing, 10, 0.1):
            prog.stop()
            return self.result(name, False, "no frames drawn")
        status = prog.wait(STAY_TIME)
        self.result("%d moves while setting up do not end it" % moves, status is None,
                    "running" if status is None else "ended with status %d" % status)
        if status is not None:
            return prog.stop()
        # 5 pixels away on both axes: let the ticks read it, then move within the square.
        self.stays(prog, lambda: (move_pointer(home[0] + 5, home[1] + 5), time.sleep(0.5),
                                  move_pointer(home[0] + 4, home[1] + 5)),
                   "a move of 5 pixels on both axes does not end it")
        if prog.status() is not None:
            return prog.stop()
        if self.kind == "floor":
            self.ends_by(prog, lambda: xdotool("key", "x"), "key press ends it")
            return prog.stop()
        # 6 pixels on one axis: the test compares the last tick's reading, so keep moving
        # within the far position until a tick has read it and a move follows.
        dx, dy = (6, 0) if axis == "x" else (0, 6)
        far = (home[0] + dx, home[1] + dy)
        beyond = (home[0] + dx + (dx > 0), home[1] + dy + (dy > 0))
        move_pointer(*far)
        moved = time.monotonic()
        flip = [False]

        def jiggle():
            flip[0] = not flip[0]
            if prog.status() is None:
                move_pointer(*(beyond if flip[0] else far))
            return prog.status() is not None

        poll(jiggle, EXIT_TIMEOUT, 0.1)
        status = prog.status()
        took = time.monotonic() - moved
        if status is None:
            self.result(name, False, "still running %.0f s later" % EXIT_TIMEOUT)
        else:
            self.result(name, status == 0, "status %d after %.2f s" % (status, took))
        prog.stop()

    def check_floor_picture(self):
        """The floor's pattern shows every palette entry, exactly, at the desktop's corner."""
        prog = self.start(["pattern"], "floor pattern")
        if prog is None:
            return
        geometry = desktop()
        picture = capture()
        wrong = []
        for i in range(256):
            want = (0, 0, 0) if i == 0 else (128, 0, 0) if i == 1 else (i, 255 - i, (i * 37) % 256)
            left, top = (i % 16) * 50, (i // 16) * 37
            for x, y in ((left, top), (left + 49, top + 36), (left + 25, top + 18)):
                if pixel(picture, x, y) != want:
                    wrong.append((i, (x, y), pixel(picture, x, y), want))
        for x, y in ((0, 599), (799, 592), (400, 595)):
            if pixel(picture, x, y) != (0, 0, 0):
                wrong.append((0, (x, y), pixel(picture, x, y), (0, 0, 0)))
        self.result("palette entries come out exact", not wrong,
                    "desktop at %d,%d size %dx%d" % geometry[:4] if not wrong else
                    "%d wrong, first %s" % (len(wrong), wrong[:3]))
        self.ends_by(prog, lambda: xdotool("key", "x"), "key press ends the floor")
        prog.stop()

    def match_screen(self, prog):
        """(frame number, None) when a capture equals one of the host's frames 1 to 134, else
        (None, the recorder's report on the closest frame)."""
        report = ""
        with tempfile.TemporaryDirectory() as folder:
            shot = os.path.join(folder, "screen.ppm")
            for _ in range(5):
                picture = capture()
                if prog.status() is not None:
                    return None, "the saver ended"
                with open(shot, "wb") as f:
                    f.write(b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT) + picture)
                found = subprocess.run([self.recorder, "match", shot, "--first", "1", "--last",
                                        "134"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                       text=True)
                report = found.stdout.strip()
                if found.returncode == 0:
                    return report, None
        return None, report

    def check_screen(self):
        """The real saver's screen equals, pixel for pixel, a frame that the host platform draws
        with the same cards and sheet. Before the first card change (frame 135) every frame is
        fully determined, so the recorder finds the right one; a capture can meet a flip half
        done, so a few are tried."""
        if not self.recorder:
            self.result("screen equals the host's frame", False, "no --recorder given")
            return
        prog = self.start(["/s"], "screen equals the host's frame")
        if prog is None:
            return
        # Two moments: early, and seconds later when the card has turned and tilted further.
        for wait in (0.0, 3.0):
            time.sleep(wait)
            matched, report = self.match_screen(prog)
            if matched is not None:
                self.result("screen equals the host's frame", True, "frame %s" % matched)
            else:
                self.result("screen equals the host's frame", False,
                            "%s (screen: %s)" % (report.replace("\n", "; "),
                                                 self.keep_screen("screen")))
        if prog.status() is None:
            self.ends_by(prog, lambda: xdotool("key", "x"), "key press ends it after the capture")
        prog.stop()

    def checks(self):
        """The checks that apply to this kind of program, by name."""
        if self.kind == "saver":
            return {
                "screen": self.check_screen,
                "switches": self.check_refused_switches,
                "dismissals": self.check_runs_and_dismissals,
                "second-start": self.check_second_start,
                "movement-x": lambda: self.check_movement("x"),
                "movement-y": lambda: self.check_movement("y"),
            }
        return {
            "picture": self.check_floor_picture,
            "dismissals": self.check_runs_and_dismissals,
            "movement-x": lambda: self.check_movement("x"),
        }

    def run(self, names):
        if desktop_size() != DESKTOP_SIZE:
            self.result("virtual desktop", False, "not running at %dx%d" % DESKTOP_SIZE)
            return
        checks = self.checks()
        try:
            for name in names or checks:
                try:
                    checks[name]()
                except (OSError, RuntimeError, subprocess.CalledProcessError) as error:
                    self.result(name, False, "broke off: %s" % error)
                    for prog in Program.started:
                        if prog.status() is None:
                            prog.stop()
        finally:
            if self.watch is not None:
                self.watch.close()


def missing(*programs):
    """Reports a failed run when a program of the Windows build is not there."""
    for path in programs:
        if not os.path.isfile(path):
            log("FAIL program: %s does not exist (build the windows preset first)" % path)
            log("0 passed, 1 failed")
            return True
    return False


def run_suite(parser, suite, names):
    """Runs the named checks (all when none are named) and gives the process's status."""
    unknown = set(names or []) - set(suite.checks())
    if unknown:
        parser.error("no such check: %s" % ", ".join(sorted(unknown)))
    began = time.monotonic()
    suite.run(names)
    log("took %.0f s" % (time.monotonic() - began))
    log("%d passed, %d failed" % (suite.passed, suite.failed))
    return 0 if suite.failed == 0 and suite.passed > 0 else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="the .scr (or the floor's .exe)")
    parser.add_argument("--kind", choices=["saver", "floor"], default="saver")
    parser.add_argument("--check", action="append", metavar="NAME",
                        help="run only this check (repeatable): screen, switches, dismissals, "
                        "second-start, movement-x, movement-y; for the floor picture, dismissals, "
                        "movement-x")
    parser.add_argument("--recorder", help="the host build's frame recorder, for the screen check")
    parser.add_argument("--artifacts", default=os.path.join(SOURCE_ROOT, "build", "e2e"),
                        help="where screenshots of failures go")
    options = parser.parse_args()
    if missing(options.program):
        return 1
    suite = Suite(os.path.abspath(options.program), options.kind, options.artifacts,
                  options.recorder)
    return run_suite(parser, suite, options.check)


if __name__ == "__main__":
    sys.exit(main())
