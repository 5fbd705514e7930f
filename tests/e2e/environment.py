#!/usr/bin/env python3
"""End-to-end checks of the saver in the surroundings that a user's Windows gives it: a screen
scaled to 150 % (144 DPI), a display whose mode cannot be set (the setup failure's message box,
which must be readable), and whole command lines as the system hands them over, with a switch
glued to the program's quoted name or a name with bytes from 0x80 up.

    environment.py --program build/windows/mizuvane.scr --launcher .../launch.exe \
                   --recorder build/host/tools/recorder/recorder

run-e2e.sh starts it inside a Wine session, like e2e.py, whose helpers it uses.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import e2e
from e2e import (EXIT_TIMEOUT, HEIGHT, START_TIMEOUT, STAY_TIME, WIDTH, Program, desktop_size,
                 poll, run, xdotool)


def registry_get(key, value):
    """(type, data) of a value in the prefix's registry, or None when it is not there."""
    out = subprocess.run(["wine", "reg", "query", key, "/v", value], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True, errors="replace")
    for line in out.stdout.splitlines():
        fields = line.split(None, 2)
        if out.returncode == 0 and len(fields) == 3 and fields[0] == value:
            return fields[1], fields[2]
    return None


def registry_set(key, value, kind, data):
    run("wine", "reg", "add", key, "/v", value, "/t", kind, "/d", data, "/f")


def registry_restore(key, value, before):
    """Puts back what registry_get returned before a change."""
    if before is None:
        run("wine", "reg", "delete", key, "/v", value, "/f", check=False)
    else:
        kind, data = before
        if kind == "REG_DWORD":
            data = str(int(data, 0))
        registry_set(key, value, kind, data)


class Environment(e2e.Suite):
    def __init__(self, program, launcher, recorder, artifacts):
        super().__init__(program, "saver", artifacts, recorder)
        # launch.exe of the same Windows build: it gives the saver exact command lines.
        self.launcher = launcher

    def check_high_dpi(self):
        """With the prefix at 144 DPI (150 %), the saver, which declares itself aware of DPI,
        still sets its mode and shows a frame equal to the host's, pixel for pixel. Wine reads
        the DPI from the user's LogPixels when a program starts; it is set back afterwards."""
        name = "screen at 144 DPI equals the host's frame"
        if not self.recorder:
            return self.result(name, False, "no --recorder given")
        key = r"HKCU\Control Panel\Desktop"
        before = registry_get(key, "LogPixels")
        registry_set(key, "LogPixels", "REG_DWORD", "144")
        try:
            prog = self.start(["/s"], name)
            if prog is None:
                return
            matched, report = self.match_screen(prog)
            # Wine's font set-up records the DPI that it worked with.
            used = registry_get(r"HKCU\Software\Wine\Fonts", "LogPixels")
            if used is None or int(used[1], 0) != 144:
                self.result("Wine works at 144 DPI", False, "its fonts were set up for %s" % (
                    int(used[1], 0) if used else "an unknown DPI"))
            if matched is not None:
                self.result(name, True, "frame %s" % matched)
            else:
                self.result(name, False, "%s (screen: %s)" % (report.replace("\n", "; "),
                                                             self.keep_screen("high-dpi")))
            if prog.status() is None:
                self.ends_by(prog, lambda: xdotool("key", "x"), "key press ends it at 144 DPI")
            prog.stop()
        finally:
            registry_restore(key, "LogPixels", before)

    def message_boxes(self):
        """X windows of the saver's message boxes: dialogs titled like the saver."""
        boxes = []
        for window in run("xdotool", "search", "--name", "^%s$" % self.window_name,
                          check=False).split():
            kind = run("xprop", "-id", window, "_NET_WM_WINDOW_TYPE", check=False)
            if "_NET_WM_WINDOW_TYPE_DIALOG" in kind:
                boxes.append(window)
        return boxes

    def check_setup_failure_message(self):
        """Where the display mode cannot be set, the saver shows one message box captioned
        "Mizuvane", and answering it ends the saver with status 0. Outside the virtual desktop,
        on the bare X screen, Wine cannot set 800 x 600: the saver alone gets a desktop of its
        own name with no size (Wine's per-program setting), which Wine draws on the X screen.
        The box is kept as a picture in the artifacts, to be read by eye."""
        name = "setup failure shows one box captioned Mizuvane"
        key = r"HKCU\Software\Wine\AppDefaults\%s\Explorer" % os.path.basename(self.program)
        registry_set(key, "Desktop", "REG_SZ", "MizuvaneBareScreen")
        prog = None
        try:
            prog = Program(self.program, ["/s"])
            poll(lambda: self.message_boxes() or prog.status() is not None, START_TIMEOUT)
            if prog.status() is not None:
                return self.result(name, False, "ended with status %s and no box" % prog.status())
            if not self.message_boxes():
                return self.result(name, False, "no box within %d s (screen: %s)" % (
                    START_TIMEOUT, self.keep_screen("setup-failure")))
            time.sleep(STAY_TIME)  # a second box would have come by now
            boxes = self.message_boxes()
            os.makedirs(self.artifacts, exist_ok=True)
            picture = os.path.join(self.artifacts, "setup-failure-box.png")
            run("import", "-window", boxes[0], picture, check=False)
            if not self.result(name, len(boxes) == 1 and prog.status() is None,
                               "%d box(es), picture: %s" % (len(boxes), picture)):
                return
            acted = time.monotonic()
            xdotool("windowfocus", "--sync", boxes[0], "key", "Return")
            status = prog.wait(EXIT_TIMEOUT)
            took = time.monotonic() - acted
            if status is None:
                return self.result("OK in the box ends it", False,
                                   "still running %.0f s later" % EXIT_TIMEOUT)
            self.result("OK in the box ends it", status == 0 and not self.message_boxes(),
                        "status %d after %.2f s" % (status, took))
        finally:
            if prog is not None and prog.status() is None:
                prog.proc.kill()
                prog.proc.wait()
            run("wine", "reg", "delete", key, "/f", check=False)

    def run_launched(self, line, name):
        """Starts the saver through launch.exe with exactly this command line and waits until it
        draws. Returns the Program (the launcher, whose status is the saver's), or None."""
        prog = Program(self.launcher, [line])
        if not poll(lambda: desktop_size() == (WIDTH, HEIGHT) or prog.status() is not None,
                    START_TIMEOUT, 0.05) or prog.status() is not None:
            self.result(name, False, "%s: status %s, desktop %s" % (line, prog.status(),
                                                                   desktop_size()))
            prog.stop()
            return None
        if not poll(self.is_drawing, 10, 0.1):
            self.result(name, False, "%s: no frames drawn" % line)
            prog.stop()
            return None
        return prog

    def check_whole_command_line(self):
        """The saver searches the arguments that follow the program's name in its whole command
        line: a refused switch glued to the quoted name ends it at once with status 0 and no
        window; "/s" glued to it runs the saver; and a path with a byte from 0x80 up (an "e"
        with an accent) followed by a folder "my-apps" is a name, not an argument."""
        if not self.launcher or not os.path.isfile(self.launcher):
            return self.result("whole command line", False, "no launcher at %s" % self.launcher)

        def windows_path(path):
            return "Z:" + path.replace("/", "\\")

        line = '"%s"/p' % windows_path(self.program)
        start = self.mark()
        prog = Program(self.launcher, [line])
        status = prog.wait(EXIT_TIMEOUT)
        name = "refused switch glued to the quoted name"
        if status is None:
            prog.stop()
            self.result(name, False, "%s still running after %.0f s" % (line, EXIT_TIMEOUT))
        else:
            self.mark()
            made = self.watch.created_since(start)
            self.result(name, status == 0 and not made,
                        "%s: status %d, windows made: %s" % (line, status, made or "none"))

        folder = tempfile.mkdtemp(prefix="mizuvane-e2e-")
        try:
            accented = os.path.join(folder, "caf\u00e9", "my-apps")
            os.makedirs(accented)
            shutil.copy(self.program, os.path.join(accented, "mizuvane.scr"))
            for line, name in [
                    ('"%s"/s' % windows_path(self.program), "/s glued to the quoted name runs it"),
                    ("%s /s" % windows_path(os.path.join(accented, "mizuvane.scr")),
                     "a path with an accent and my-apps in it runs it")]:
                prog = self.run_launched(line, name)
                if prog is None:
                    continue
                self.result(name, True, line)
                self.ends_by(prog, lambda: xdotool("key", "x"), "key press ends it")
                prog.stop()
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def checks(self):
        return {
            "high-dpi": self.check_high_dpi,
            "setup-message": self.check_setup_failure_message,
            "whole-command-line": self.check_whole_command_line,
        }


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="the saver (.scr)")
    parser.add_argument("--launcher", required=True, help="launch.exe of the Windows build")
    parser.add_argument("--recorder", required=True, help="the host build's frame recorder")
    parser.add_argument("--check", action="append", metavar="NAME",
                        help="run only this check (repeatable): high-dpi, setup-message, "
                        "whole-command-line")
    parser.add_argument("--artifacts", default=os.path.join(e2e.SOURCE_ROOT, "build", "e2e"),
                        help="where screenshots of failures and of the message box go")
    options = parser.parse_args()
    if e2e.missing(options.program, options.launcher):
        return 1
    suite = Environment(os.path.abspath(options.program), os.path.abspath(options.launcher),
                        options.recorder, options.artifacts)
    return e2e.run_suite(parser, suite, options.check)


if __name__ == "__main__":
    sys.exit(main())
