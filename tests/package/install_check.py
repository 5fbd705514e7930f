#!/usr/bin/env python3
"""The package as a user gets it, tested by its own autopkgtest on this machine, which is then
put back as it was.

    install_check.py --changes build/deb/mizuvane_1.0.0_amd64.changes \\
                     --recorder build/host/tools/recorder/recorder --journal FILE
    install_check.py --undo --journal FILE

Runs autopkgtest on the .changes (the source package's debian/tests against the binary package)
with its null server, that is on this machine: autopkgtest installs the package and what its
tests need with apt, and its test runs the installed program from the real XScreenSaver daemon
by its bare name (debian/tests/daemon; the host build's recorder, given here, finds the frame on
the screen). The null server undoes nothing, so this check then puts every package back in the
state it had: purged when it was not installed, removed with its configuration kept when only
that was left; and checks that none of the package's files is left and that the machine's
packages are as they were.

It changes the machine, so it needs root (or sudo without a password): without, it says so and
is skipped. The state of every package is written to the journal before anything is installed,
so a run killed outright is undone by the next one (or by --undo) before anything else. A
mizuvane package that was on the machine before (not by this check's doing) is left alone: the
check then says so and is skipped.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import time

# Run as root through sudo, which drops PYTHONDONTWRITEBYTECODE: no bytecode of root's in the
# checkout.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "native_e2e"))
from xsession import Tally, log  # noqa: E402

SKIPPED = 77  # ctest's SKIP_RETURN_CODE for this test
PACKAGE = "mizuvane"
# autopkgtest's status when every test passed; 2 says that some were skipped.
AUTOPKGTEST_PASSED = 0


def run(*args, **kwargs):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          **kwargs)


def package_states():
    """Every package that dpkg knows of and has not forgotten: {name: (state, version)}."""
    out = run("dpkg-query", "-W", "-f", "${binary:Package}\\t${db:Status-Status}\\t${Version}\\n")
    states = {}
    for line in out.stdout.splitlines():
        name, state, version = line.split("\t")
        if state != "not-installed":
            states[name] = (state, version)
    return states


def installed(name):
    state = run("dpkg-query", "-W", "-f", "${db:Status-Status} ${Version}", name)
    if state.returncode != 0 or state.stdout.startswith("not-installed"):
        return None
    return state.stdout.strip()


def apt_get(*args):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    done = run("apt-get", "-o", "DPkg::Lock::Timeout=600", "-y", *args, env=env)
    if done.returncode != 0:
        log(done.stdout[-2000:])
    return done.returncode == 0


def differences(before, after):
    return sorted("%s: %s %s -> %s %s" % (name, *before.get(name, ("none", "")),
                                           *after.get(name, ("none", "")))
                  for name in set(before) | set(after) if before.get(name) != after.get(name))


class Check(Tally):
    def __init__(self, options):
        super().__init__()
        self.options = options

    # The machine ----------------------------------------------------------------------------

    def write_journal(self, states):
        with open(self.options.journal + ".part", "w") as f:
            f.write("".join("%s\t%s\t%s\n" % (name, *states[name]) for name in sorted(states)))
        os.replace(self.options.journal + ".part", self.options.journal)

    def read_journal(self):
        try:
            with open(self.options.journal) as f:
                return {name: (state, version) for name, state, version in
                        (line.rstrip("\n").split("\t") for line in f if line.strip())}
        except FileNotFoundError:
            return None

    def put_back(self, before):
        """Puts every package back in the state that before gives it: purged when it was not
        there, removed (its configuration kept) when only its configuration was. True when apt
        did what it was told."""
        now = package_states()
        added = [name for name in now if name not in before]
        configured = [name for name, (state, _) in now.items()
                      if name in before and before[name][0] == "config-files"
                      and state != "config-files"]
        done = True
        if added:
            log("purging %s" % " ".join(sorted(added)))
            done = apt_get("purge", *sorted(added)) and done
        if configured:
            log("removing %s, keeping its configuration as before" % " ".join(sorted(configured)))
            done = apt_get("remove", *sorted(configured)) and done
        return done

    def undo_killed_run(self):
        """A run killed before it could put the machine back left its journal: that is done
        first. False when it could not be done."""
        before = self.read_journal()
        if before is None:
            return True
        log("an earlier run was stopped before it put the packages back: doing it now")
        if not self.put_back(before):
            return self.result("putting back what an earlier run changed", False)
        # Said once: what apt cannot undo (an upgrade) is for a person to look at.
        os.remove(self.options.journal)
        left = differences(before, package_states())
        return self.result("putting back what an earlier run changed", not left,
                           "still changed: %s" % "; ".join(left) if left else "")

    # The package's own tests ----------------------------------------------------------------

    def autopkgtest(self):
        """autopkgtest on this machine; prints the test's own lines and the summary."""
        done = subprocess.run(
            ["autopkgtest", "--env=MIZUVANE_RECORDER=%s" % self.options.recorder,
             self.options.changes, "--", "null"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        lines = done.stdout.splitlines()
        shown, inside = [], False
        for line in lines:
            if ": test " in line and line.endswith("[-----------------------"):
                inside = True
            elif ": test " in line and line.endswith("-----------------------]"):
                inside = False
            elif inside or (line not in shown and any(
                    " %s" % word in line for word in ("PASS", "FAIL", "SKIP", "SKIPPED"))):
                shown.append(line)
        for line in shown:
            log("     autopkgtest: %s" % line)
        self.result("autopkgtest: debian/tests pass with the package installed",
                    done.returncode == AUTOPKGTEST_PASSED,
                    "status 0" if done.returncode == AUTOPKGTEST_PASSED else
                    "status %d; its output ends: %s" % (done.returncode, "\n".join(lines[-40:])))

    def run(self):
        if not self.undo_killed_run():
            return None
        present = installed(PACKAGE)
        if present:
            return present
        before = package_states()
        # Written before anything is installed: a run killed at any point can be undone.
        self.write_journal(before)
        files = []
        try:
            self.autopkgtest()
            files = run("dpkg-query", "-L", PACKAGE).stdout.split("\n")
            files = [path for path in files if path.startswith("/") and path != "/."]
        finally:
            put_back = self.put_back(before)
            self.result("the packages put back as they were (apt-get purge and remove)", put_back)
            if put_back:
                self.check_machine(before, files)
        return None

    def check_machine(self, before, files):
        # A folder may stay only while another package owns it.
        left = [path for path in files if os.path.lexists(path) and
                not (os.path.isdir(path) and run("dpkg-query", "-S", path).returncode == 0)]
        self.result("no file of the package is left", not left and installed(PACKAGE) is None,
                    "left: %s" % " ".join(left) if left else "%d paths gone" % len(files))
        changed = differences(before, package_states())
        self.result("the machine's packages are as before", not changed,
                    "%d packages" % len(before) if not changed else "changed: " + "; ".join(changed))
        os.remove(self.options.journal)


def stop_on_signal(number, _frame):
    # Ends the run through its clean-up, which puts the packages back.
    raise SystemExit(128 + number)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--changes", help="the .changes that scripts/deb.sh made")
    parser.add_argument("--recorder", help="the host build's frame recorder")
    parser.add_argument("--journal", required=True,
                        help="where to note the packages' states until they are put back")
    parser.add_argument("--undo", action="store_true",
                        help="only put back what a killed run left, as its journal says")
    options = parser.parse_args()
    if not options.undo:
        if not options.changes or not options.recorder:
            parser.error("--changes and --recorder are needed, unless --undo")
        for path in (options.changes, options.recorder):
            if not os.path.exists(path):
                log("FAIL no %s (run: bash scripts/deb.sh; cmake --build --preset host)" % path)
                return 1
        options.changes = os.path.abspath(options.changes)
        options.recorder = os.path.abspath(options.recorder)
    options.journal = os.path.abspath(options.journal)
    if os.geteuid() != 0:
        if shutil.which("sudo") is None:
            log("SKIP installing a package needs root, and sudo is not installed")
            return SKIPPED
        if run("sudo", "-n", "true").returncode != 0:
            log("SKIP installing a package needs root or sudo without a password")
            return SKIPPED
        os.execvp("sudo", ["sudo", "-n", sys.executable, "-B", *sys.argv])
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, stop_on_signal)

    check = Check(options)
    if options.undo:
        return 0 if check.undo_killed_run() else 1
    if shutil.which("autopkgtest") is None:
        log("FAIL autopkgtest is not installed (bash scripts/setup.sh installs it)")
        return 1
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
