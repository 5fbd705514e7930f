#!/usr/bin/env python3
"""The package as a user gets it: installed with apt-get, run by the real XScreenSaver daemon by
its bare name, and purged.

    install_check.py --deb build/deb/mizuvane_1.0.0_amd64.deb \\
                     --recorder build/host/tools/recorder/recorder --journal FILE

Installs the .deb (apt-get install ./...deb), starts the daemon as an unprivileged user on a
private Xvfb with "mizuvane --root" as its one display mode, activates it (the screen shows a
host frame at twice its size) and deactivates it (the program has ended), then purges the
package: none of its files is left, and the machine's packages are as they were.

It changes the machine, so it needs root (or sudo without a password). It puts the machine back
even when a check fails or it is stopped by a signal; in case it is killed outright, the journal
names what it installed, and the next run purges that first. A mizuvane package that was on the
machine before (not by this check's doing) is left alone: the check then says so and is skipped.
"""

import argparse
import os
import pwd
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "native_e2e"))
from xsession import (FRAME_HEIGHT, FRAME_WIDTH, Daemon, Tally, Xvfb, burst, framed,  # noqa: E402
                      log, match_frames, poll, temp_folder)

SKIPPED = 77  # ctest's SKIP_RETURN_CODE for this test
PACKAGE = "mizuvane"
PROGRAM = "/usr/libexec/xscreensaver/mizuvane"
MANUAL_PAGE = "/usr/share/man/man6/mizuvane.6x.gz"
START_TIMEOUT = 30.0
EXIT_TIMEOUT = 20.0

def run(*args, **kwargs):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          **kwargs)


def package_states():
    """Every package that dpkg knows of, with its state: "name:arch state"."""
    out = run("dpkg-query", "-W", "-f", "${binary:Package} ${db:Status-Status}\\n").stdout
    return set(line for line in out.splitlines() if not line.endswith(" not-installed"))


def installed(name):
    state = run("dpkg-query", "-W", "-f", "${db:Status-Status} ${Version}", name)
    if state.returncode != 0 or state.stdout.startswith("not-installed"):
        return None
    return state.stdout.strip()


def apt_get(*args):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    return run("apt-get", "-o", "DPkg::Lock::Timeout=600", "-y", *args, env=env)


class Check(Tally):
    def __init__(self, options):
        super().__init__()
        self.options = options

    # The machine ----------------------------------------------------------------------------

    def write_journal(self, names):
        with open(self.options.journal, "w") as f:
            f.write("".join(name + "\n" for name in sorted(names)))

    def purge(self, names):
        """Purges the packages (mizuvane and whatever came in with it); True when it worked."""
        purged = apt_get("purge", *sorted(names))
        if purged.returncode != 0:
            log(purged.stdout[-2000:])
        return purged.returncode == 0

    def undo_killed_run(self):
        """A run killed before it could purge left its journal: what it had installed goes."""
        try:
            with open(self.options.journal) as f:
                names = f.read().split()
        except FileNotFoundError:
            return True
        log("an earlier run was stopped before it purged %s: purging now" % " ".join(names))
        left = [name for name in names if installed(name)]
        if left and not self.purge(left):
            return self.result("purging what an earlier run installed", False)
        os.remove(self.options.journal)
        return True

    def install(self):
        """apt-get install ./the.deb, as a user would. Returns the packages it added."""
        before = package_states()
        # Written before the install starts, which may be killed half-way.
        self.write_journal([PACKAGE])
        # apt reads a local file as its own unprivileged user: hand it a copy it may read.
        folder = temp_folder(readable_by_all=True)
        try:
            deb = os.path.join(folder, os.path.basename(self.options.deb))
            shutil.copyfile(self.options.deb, deb)
            os.chmod(deb, 0o644)
            done = apt_get("install", deb)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        added = {line.split()[0] for line in package_states() - before}
        self.write_journal(added | {PACKAGE})
        self.result("apt-get install ./%s" % os.path.basename(self.options.deb),
                    done.returncode == 0 and installed(PACKAGE) is not None,
                    "added %s" % " ".join(sorted(added)) if done.returncode == 0
                    else done.stdout[-2000:])
        return before, added | {PACKAGE}

    def remove_and_check(self, before, added):
        files = run("dpkg-query", "-L", PACKAGE).stdout.split("\n")
        files = [path for path in files if path.startswith("/") and path != "/."]
        purged = self.purge(added)
        self.result("apt-get purge", purged)
        if not purged:
            return
        os.remove(self.options.journal)
        # A folder may stay only while another package owns it.
        left = [path for path in files if os.path.lexists(path) and
                not (os.path.isdir(path) and run("dpkg-query", "-S", path).returncode == 0)]
        self.result("no file of the package is left", not left and installed(PACKAGE) is None,
                    "left: %s" % " ".join(left) if left else "%d paths gone" % len(files))
        after = package_states()
        self.result("the machine's packages are as before", after == before,
                    "%d packages" % len(after) if after == before else
                    "changed: %s" % " ".join(sorted(after ^ before)))

    # The daemon -----------------------------------------------------------------------------

    def check_daemon(self):
        """The installed program as the daemon's display mode, started by its bare name."""
        self.result("the program is installed where the daemon looks",
                    os.access(PROGRAM, os.X_OK), PROGRAM)
        page = run("man", "-w", "6x", "mizuvane").stdout.strip()
        self.result("man 6x mizuvane finds its page", page == MANUAL_PAGE, page)
        # The daemon refuses to run display modes as root.
        user = pwd.getpwnam("nobody")
        prefix = ["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid,
                  "--clear-groups"]
        folder = temp_folder(readable_by_all=True)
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

            pictures, black = burst(lambda: xvfb.capture("root"), running, START_TIMEOUT)
            self.check_pictures(pictures, black, framed(xvfb.size, 2), folder)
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

    def check_pictures(self, pictures, black, reduce, folder):
        name = "the screen shows a host frame at twice its size"
        if not pictures:
            return self.result(name, False, "no picture within %.0f s (%d black screenshots)" % (
                START_TIMEOUT, black))
        frames, problems = [], []
        for picture in pictures:
            frame, problem = reduce(*picture)
            (frames if frame else problems).append(frame or problem)
        if not frames:
            return self.result(name, False, problems[0])
        found, closest = match_frames(self.options.recorder, frames, folder)
        return self.result(name, found is not None, found or closest)

    def run(self):
        if not self.undo_killed_run():
            return
        present = installed(PACKAGE)
        if present:
            return present
        before, added = self.install()
        try:
            if installed(PACKAGE):
                self.check_daemon()
        finally:
            self.remove_and_check(before, added)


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


def stop_on_signal(number, _frame):
    # Ends the run through its clean-up, which purges what it installed.
    raise SystemExit(128 + number)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--deb", required=True, help="the package that scripts/deb.sh made")
    parser.add_argument("--recorder", required=True, help="the host build's frame recorder")
    parser.add_argument("--journal", required=True,
                        help="where to note what is installed until it is purged")
    options = parser.parse_args()
    for path in (options.deb, options.recorder):
        if not os.path.exists(path):
            log("FAIL no %s (run: bash scripts/deb.sh; cmake --build --preset host)" % path)
            return 1
    options.deb, options.recorder, options.journal = (
        os.path.abspath(options.deb), os.path.abspath(options.recorder),
        os.path.abspath(options.journal))
    if os.geteuid() != 0:
        if run("sudo", "-n", "true").returncode != 0:
            log("SKIP installing a package needs root or sudo without a password")
            return SKIPPED
        os.execvp("sudo", ["sudo", "-n", sys.executable, *sys.argv])
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, stop_on_signal)

    check = Check(options)
    began = time.monotonic()
    present = check.run()
    if present:
        log("SKIP a %s package (%s) is already installed on this machine: this check installs "
            "and purges its own, so it leaves that one alone" % (PACKAGE, present))
        return SKIPPED
    log("took %.0f s" % (time.monotonic() - began))
    return check.closing()


if __name__ == "__main__":
    sys.exit(main())
