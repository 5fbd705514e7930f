#!/usr/bin/env python3
"""The installed program as a user gets it: run by the real XScreenSaver daemon by its bare name.

    daemon_check.py --recorder build/host/tools/recorder/recorder --artifacts DIR

Starts the daemon as an unprivileged user (nobody) on a private Xvfb with "mizuvane --root" as
its one display mode, activates it (the screen shows a host frame at twice its size, which the
host build's frame recorder finds) and deactivates it (the program has ended). The package must
be installed; the daemon refuses to run display modes as root, and switching to nobody needs
root. debian/tests/daemon runs it under autopkgtest.
"""

import argparse
import os
import pwd
import shutil
import subprocess
import sys
import time

# Run as root from a checkout that a user owns: no bytecode of root's in the tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "native_e2e"))
from xsession import (FRAME_HEIGHT, FRAME_WIDTH, START_TIMEOUT, Daemon,  # noqa: E402
                      PictureChecks, Xvfb, framed, log, poll, temp_folder)

PROGRAM = "/usr/libexec/xscreensaver/mizuvane"
MANUAL_PAGE = "/usr/share/man/man6/mizuvane.6x.gz"
EXIT_TIMEOUT = 20.0


def run(*args, **kwargs):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          **kwargs)


class Check(PictureChecks):
    def __init__(self, recorder, artifacts):
        super().__init__()
        self.recorder = recorder
        self.artifacts = artifacts  # a screenshot that shows no host frame is kept there
        self.folder = None

    def run(self):
        """The installed program as the daemon's display mode, started by its bare name."""
        self.result("the program is installed where the daemon looks",
                    os.access(PROGRAM, os.X_OK), PROGRAM)
        page = run("man", "-w", "6x", "mizuvane").stdout.strip()
        self.result("man 6x mizuvane finds its page", page == MANUAL_PAGE, page)
        # The daemon refuses to run display modes as root.
        user = pwd.getpwnam("nobody")
        prefix = ["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid,
                  "--clear-groups"]
        folder = self.folder = temp_folder(readable_by_all=True)
        xvfb = daemon = None
        try:
            home = os.path.join(folder, "home")
            os.mkdir(home, 0o700)
            os.chown(home, user.pw_uid, user.pw_gid)
            xvfb = Xvfb(FRAME_WIDTH * 2, FRAME_HEIGHT * 2, os.path.join(folder, "xvfb.log"))
            # The bare name, as Debian's own lists have it: the daemon finds display modes in its
            # own folder, which is not on the PATH it is given.
            daemon = Daemon(prefix, user, home, "mizuvane --root", xvfb,
                            os.path.join(folder, "daemon.log"))
            if not daemon.ready(START_TIMEOUT):
                return self.result("the daemon starts", False, "status %s; log: %s" % (
                    daemon.proc.poll(), daemon.log_tail()))
            self.result("the daemon starts", True, "as %s" % user.pw_name)

            activated = daemon.command("-activate")
            pid = poll(lambda: mode_process(xvfb.display), START_TIMEOUT)
            if activated.returncode != 0 or not pid:
                return self.result("-activate starts mizuvane --root", False, "%s; log: %s" % (
                    activated.stdout.strip(), daemon.log_tail()))
            self.result("-activate starts mizuvane --root", True, "process %d" % pid)

            def running():
                return process_alive(pid)

            self.check_picture("the screen shows a host frame at twice its size",
                               lambda: xvfb.capture("root"), running, framed(xvfb.size, 2))
            if not running():
                return self.result("runs until -deactivate", False, "it ended by itself; log: %s"
                                   % daemon.log_tail())
            deactivated = daemon.command("-deactivate")
            told = time.monotonic()
            ended = poll(lambda: not running(), EXIT_TIMEOUT)
            self.result("-deactivate ends the program", deactivated.returncode == 0 and ended,
                        "after %.2f s" % (time.monotonic() - told) if ended else
                        "%s; still running %.0f s later" % (deactivated.stdout.strip(),
                                                            EXIT_TIMEOUT))
        finally:
            if daemon is not None:
                daemon.close()
            if xvfb is not None:
                xvfb.close()  # the program, if still running, loses its display and ends
            shutil.rmtree(folder, ignore_errors=True)


def mode_process(display):
    """The id of the installed program's process on this display, or None."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink("/proc/%s/exe" % entry) != PROGRAM:
                continue
            with open("/proc/%s/environ" % entry, "rb") as f:
                variables = f.read().split(b"\0")
        except OSError:
            continue
        # The daemon names the screen too: ":1.0" for the display ":1".
        for variable in variables:
            if variable.startswith(b"DISPLAY="):
                value = variable[len(b"DISPLAY="):].decode(errors="replace")
                if value == display or value.startswith(display + "."):
                    return int(entry)
    return None


def process_alive(pid):
    """False once the process has ended, even while its parent has not yet reaped it."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False

def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--recorder", required=True, help="the host build's frame recorder")
    parser.add_argument("--artifacts", required=True,
                        help="where a screenshot that shows no host frame is kept")
    options = parser.parse_args()
    if not os.access(options.recorder, os.X_OK):
        log("FAIL %s is not a program (cmake --build --preset host)" % options.recorder)
        return 1
    if os.geteuid() != 0:
        log("FAIL the check runs the daemon as nobody, which needs root")
        return 1
    check = Check(os.path.abspath(options.recorder), os.path.abspath(options.artifacts))
    check.run()
    return check.closing()


if __name__ == "__main__":
    sys.exit(main())
