"""X helpers for the native program's end-to-end checks: a private Xvfb, screenshots, and the
comparison of a screenshot with the frames that the host platform draws.

Every Xvfb started here asks the kernel to end it when the process that started it dies, even by
SIGKILL (a test time limit): its clients (the daemon, the program) then lose their display and end
too, so a broken-off run leaves nothing behind.
"""

import ctypes
import os
import re
import select
import signal
import subprocess
import tempfile
import time

FRAME_WIDTH, FRAME_HEIGHT = 800, 600
# Until the first card change (frame 135) the frames do not depend on the seed, so a screenshot of
# a program seeded with the time can be found among the host's frames.
LAST_FIXED_FRAME = 134
START_TIMEOUT = 30.0  # from a program's start to its first picture

_PR_SET_PDEATHSIG = 1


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


def _end_with_parent():
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)


def stop(proc, grace=5.0):
    """Ends a process started here: SIGTERM, then SIGKILL after grace seconds."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Xvfb:
    """A private X server, started as scripts/xvfb.sh starts one (check_xvfb_start.sh keeps the
    two in step): -displayfd picks a free display; without -auth it takes local connections from
    every user, which the unprivileged daemon needs; -nolisten tcp keeps it off the network."""

    START_TIMEOUT = 30.0  # as XVFB_START_TIMEOUT in scripts/xvfb.sh

    def __init__(self, width, height, log_path, depth=24, extra=()):
        self.size = (width, height)
        read_end, write_end = os.pipe()
        with open(log_path, "ab") as out:
            # The server writes its display number to the descriptor once it listens.
            self.proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                 "%dx%dx%d" % (width, height, depth), "-nolisten", "tcp", "-noreset", *extra],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                preexec_fn=_end_with_parent)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + self.START_TIMEOUT
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([read_end], [], [], 0.5)
            if ready:
                chunk = os.read(read_end, 16)
                if not chunk:  # the server closed it: it ended
                    break
                number += chunk
        os.close(read_end)
        if not number.strip().isdigit():
            try:
                status = self.proc.wait(1)
                why = "Xvfb ended with status %d before it listened" % status
            except subprocess.TimeoutExpired:
                stop(self.proc)
                why = "Xvfb did not listen within %.0f s" % self.START_TIMEOUT
            raise RuntimeError("%s (log: %s)" % (why, log_path))
        self.display = ":" + number.decode().strip()

    def env(self, **extra):
        env = dict(os.environ, DISPLAY=self.display)
        # Run from a desktop, the checks must not reach its daemon's window or its compositor:
        # with WAYLAND_DISPLAY set, the program without an X target is the saver on Wayland.
        env.pop("XSCREENSAVER_WINDOW", None)
        env.pop("WAYLAND_DISPLAY", None)
        env.update(extra)
        return env

    def run(self, *args, check=True):
        return subprocess.run(args, env=self.env(), check=check, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True).stdout

    def root_id(self):
        return re.search(r"Window id: (0x[0-9a-f]+)", self.run("xwininfo", "-root")).group(1)

    def capture(self, window="root"):
        """(width, height, RGB bytes row by row) of a window's picture on the screen."""
        data = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"],
                              env=self.env(), check=True, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL).stdout
        # Binary PPM: "P6", width, height, largest value, one blank, then the pixels.
        fields = data.split(maxsplit=4)
        if len(fields) < 5 or fields[0] != b"P6" or fields[3] != b"255":
            raise RuntimeError("unexpected screenshot header %r" % data[:20])
        width, height = int(fields[1]), int(fields[2])
        return width, height, fields[4][:width * height * 3]

    def close(self):
        stop(self.proc)


def is_black(rgb):
    return not rgb.strip(b"\0")


def halve(width, height, rgb):
    """The picture at half size when every 2 x 2 block of it is one colour: (rgb, None); else
    (None, where the blocks are not)."""
    row = width * 3
    half = bytearray()
    wrong, first = 0, None
    for y in range(0, height - 1, 2):
        top, bottom = rgb[y * row:(y + 1) * row], rgb[(y + 1) * row:(y + 2) * row]
        left = [top[c::6] for c in range(3)]
        if top != bottom or left != [top[c::6] for c in range(3, 6)]:
            for x in range(0, width - 1, 2):
                block = {top[x * 3:x * 3 + 3], top[x * 3 + 3:x * 3 + 6],
                         bottom[x * 3:x * 3 + 3], bottom[x * 3 + 3:x * 3 + 6]}
                if len(block) > 1:
                    wrong += 1
                    first = first or (x, y, sorted(tuple(c) for c in block))
        line = bytearray(row // 2)
        for c in range(3):
            line[c::3] = left[c]
        half += line
    if wrong:
        return None, "%d of the 2 x 2 blocks are not one colour; the first at (%d, %d) holds %s" % (
            wrong, first[0], first[1], first[2])
    return bytes(half), None


def framed(size, scale):
    """A function that takes a screenshot of a window of the given size holding the frame at
    scale (1, or 2 with every frame pixel an exact square) centred on black, and returns the
    800 x 600 frame: (rgb, None); or (None, why not)."""
    inner_width, inner_height = FRAME_WIDTH * scale, FRAME_HEIGHT * scale

    def reduce(width, height, rgb):
        if (width, height) != size:
            return None, "screenshot is %dx%d, not %dx%d" % (width, height, *size)
        left, top = (width - inner_width) // 2, (height - inner_height) // 2
        row = width * 3
        inner, lit = bytearray(), []
        for y in range(height):
            line = rgb[y * row:(y + 1) * row]
            if top <= y < top + inner_height:
                inner += line[left * 3:(left + inner_width) * 3]
                line = line[:left * 3] + line[(left + inner_width) * 3:]
            if not is_black(line):
                lit.append(y)
        if lit:
            return None, "the bars around the %dx%d picture at (%d, %d) are not black in %d " \
                "rows, the first %d" % (inner_width, inner_height, left, top, len(lit), lit[0])
        if scale == 2:
            return halve(inner_width, inner_height, bytes(inner))
        return bytes(inner), None

    return reduce


def write_ppm(path, width, height, rgb):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height) + rgb)


def match_frames(recorder, pictures, folder):
    """Looks for each 800 x 600 picture among the host's frames 1 to LAST_FIXED_FRAME. Returns
    (the frame number, None) for the first one found, else (None, the recorder's report on the
    closest picture)."""
    best = None
    for i, rgb in enumerate(pictures):
        path = os.path.join(folder, "capture-%02d.ppm" % i)
        write_ppm(path, FRAME_WIDTH, FRAME_HEIGHT, rgb)
        found = subprocess.run([recorder, "match", path, "--first", "1", "--last",
                                str(LAST_FIXED_FRAME)], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True)
        report = found.stdout.strip()
        if found.returncode == 0:
            return report, None
        differing = re.search(r"^(\d+) pixels differ", report, re.M)
        count = int(differing.group(1)) if differing else FRAME_WIDTH * FRAME_HEIGHT + 1
        if best is None or count < best[0]:
            best = (count, report)
    if best is None:
        return None, "no picture to compare"
    return None, best[1]


def burst(capture, alive, timeout, seconds=6.0, most=10):
    """Screenshots from the first one that is not black (waiting up to timeout seconds for it)
    until seconds later (a program seeded with the time shows the fixed frames for 6.7 s), or
    until most differ. Returns the distinct pictures, each as (width, height, rgb), and the
    number of black ones seen before."""
    pictures, black = [], 0
    started = None
    deadline = time.monotonic() + timeout
    while alive() and time.monotonic() < deadline:
        shot = capture()
        if is_black(shot[2]):
            if started is None:
                black += 1
                time.sleep(0.05)
                continue
        elif started is None:
            started = time.monotonic()
            deadline = started + seconds
        if not pictures or shot != pictures[-1]:
            pictures.append(shot)
        if len(pictures) >= most:
            break
    return pictures, black


def temp_folder(readable_by_all):
    """A temporary folder; readable_by_all for a folder that another user must enter."""
    folder = tempfile.mkdtemp(prefix="mizuvane-native-e2e-",
                              dir="/tmp" if readable_by_all else None)
    if readable_by_all:
        os.chmod(folder, 0o755)
    return folder


class Tally:
    """The "ok" and "FAIL" lines of a check, and their counts for its closing line."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def result(self, name, ok, detail=""):
        if ok:
            self.passed += 1
            log("ok   %s%s" % (name, " (%s)" % detail if detail else ""))
        else:
            self.failed += 1
            log("FAIL %s%s" % (name, ": %s" % detail if detail else ""))
        return ok

    def closing(self):
        """Prints the closing line; the exit status: 0 when something passed and nothing failed."""
        log("%d passed, %d failed" % (self.passed, self.failed))
        return 0 if self.failed == 0 and self.passed > 0 else 1


class PictureChecks(Tally):
    """Results with the pictures that explain a failure kept in the artifacts folder, and the
    check that a program's first screenshots hold a host frame. A suite sets recorder (the host's
    frame recorder), artifacts (where a failure's files go) and folder (its scratch folder)."""

    def artifact(self, name, suffix):
        os.makedirs(self.artifacts, exist_ok=True)
        return os.path.join(self.artifacts,
                            "".join(c if c.isalnum() else "-" for c in name).strip("-") + suffix)

    def keep_picture(self, name, picture):
        path = self.artifact(name, ".ppm")
        write_ppm(path, *picture)
        return path

    def check_picture(self, name, capture, alive, reduce):
        """Takes screenshots while the program starts and looks for a host frame among them,
        each reduced to 800 x 600 by reduce (see framed). Only the first frames are the same
        for every seed, so the program must have started shortly before."""
        pictures, black = burst(capture, alive, START_TIMEOUT)
        if not pictures:
            return self.result(name, False, "no picture within %.0f s (%d black screenshots%s)"
                               % (START_TIMEOUT, black, "" if alive() else ", program ended"))
        frames, why = [], None
        for picture in pictures:
            frame, why = reduce(*picture)
            if frame is not None:
                frames.append(frame)
        if not frames:
            return self.result(name, False, "%s (screenshot: %s)" % (
                why, self.keep_picture(name, pictures[-1])))
        found, report = match_frames(self.recorder, frames, self.folder)
        if found:
            return self.result(name, True, "frame %s, among %d screenshots" % (found, len(frames)))
        return self.result(name, False, "%s (last screenshot: %s)" % (
            report.replace("\n", "; "), self.keep_picture(name, pictures[-1])))


# The daemon's settings for one display mode, shown only when it is told to: no lock, splash or
# fading, and a timeout far beyond any run.
_DAEMON_SETTINGS = """timeout:\t1:00:00
cycle:\t0:00:00
lock:\tFalse
splash:\tFalse
fade:\tFalse
unfade:\tFalse
dpmsEnabled:\tFalse
grabDesktopImages:\tFalse
mode:\tone
selected:\t0
programs:\t%s \\n
"""


class Daemon:
    """The real XScreenSaver daemon with one display mode (command, as a programs: line has it),
    run through prefix (such as setpriv to another user, or nothing) with its own home folder,
    which it must be able to enter, on the display xvfb. Its output goes to log_path."""

    def __init__(self, prefix, user, home, command, xvfb, log_path):
        self.prefix = prefix
        self.home = home
        self.log_path = log_path
        settings = os.path.join(home, ".xscreensaver")
        with open(settings, "w") as f:
            f.write(_DAEMON_SETTINGS % command)
        os.chown(settings, user.pw_uid, user.pw_gid)
        # A user's PATH, without the daemon's folder of display modes.
        self.env = {"HOME": home, "DISPLAY": xvfb.display, "PATH": "/usr/bin:/bin",
                    "USER": user.pw_name, "LOGNAME": user.pw_name}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]
        with open(log_path, "wb") as out:
            self.proc = subprocess.Popen(prefix + ["xscreensaver", "-no-splash", "-verbose"],
                                         env=self.env, cwd=home, stdin=subprocess.DEVNULL,
                                         stdout=out, stderr=out)

    def command(self, *args, timeout=20.0):
        """xscreensaver-command with these arguments, as the daemon's user."""
        return subprocess.run(self.prefix + ["xscreensaver-command", *args], env=self.env,
                              cwd=self.home, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True, timeout=timeout)

    def ready(self, timeout):
        """True once the daemon answers; False when it ended or stayed silent."""
        answered = poll(lambda: self.proc.poll() is not None or
                        self.command("-time").returncode == 0, timeout, 0.2)
        return bool(answered) and self.proc.poll() is None

    def log_tail(self, size=1500):
        with open(self.log_path, errors="replace") as f:
            return f.read()[-size:]

    def close(self):
        stop(self.proc)
