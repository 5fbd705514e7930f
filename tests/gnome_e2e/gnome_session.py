"""Headless GNOME for the native program's end-to-end checks, started as a user's session starts
it, and the tools that the checks drive it with.

As the session's user (GNOME Shell shows a warning banner over everything when run as root):
  1. a private system bus (dbus-daemon with system-bus.conf beside this file), where
     python3-dbusmock stands in for logind (its logind template, with one active session that
     XDG_SESSION_ID names) and for the display manager (display_manager.py), without which the
     shell offers no lock screen and no org.gnome.ScreenSaver;
  2. dbus-run-session with session-bus.conf: a session bus that starts on demand only the
     shell's org.gnome.ScreenSaver front and dconf, on which the session manager's stand-in
     (session_manager.py) comes first, as the real one starts the shell, and then
  3. gnome-shell --headless --wayland --no-x11 --unsafe-mode --virtual-monitor WxH (once for
     each monitor); unsafe mode lets the checks take screenshots and evaluate scripts in it.
Then the overview that the shell opens at its start is closed, and the seat gets its keyboard and
pointer. Nothing is started on demand on the system bus, and nothing here reaches the network.

The checks talk to the session through bus_client.py, one client that stays connected: the
screenshot (org.gnome.Shell.Screenshot), scripts (org.gnome.Shell.Eval: which window has the focus,
where the windows are), the overview (OverviewActive), input (org.gnome.Mutter.RemoteDesktop: keys
as evdev codes), the idle monitor (org.gnome.Mutter.IdleMonitor), the session manager's inhibitors
and the shell's screen saver (org.gnome.ScreenSaver).

Every process is started in a process group of its own, each ended as a whole at the close
(services that the session bus starts on demand stay in their bus's group); setpriv ends the
runners, and the buses and the shell with their runner, when this script dies. Waits poll with
generous limits: a slow machine is slow, not failing. The logs (the shell's, the buses', the
stand-ins', the client's) are in the session's folder.
"""

import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "wayland_e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "native_e2e"))
from wayland_e2e import Compositor, read_ppm  # noqa: E402  (found through the path above)
from xsession import poll  # noqa: E402

START_TIMEOUT = 120.0  # from the first process to a shell that answers, on a loaded machine
CALL_TIMEOUT = 90.0  # one request to the bus client
SESSION_ID = "c1"  # logind's session, as XDG_SESSION_ID names it
INHIBIT_IDLE = 8  # the session manager's flag for inhibiting idleness
# evdev codes
KEY_A = 30
KEY_LEFTSHIFT = 42
BTN_LEFT = 0x110

SHELL = ("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell")
SCREENSHOT = ("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
              "org.gnome.Shell.Screenshot")
SCREEN_SAVER = ("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver")
IDLE_MONITOR = ("org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                "org.gnome.Mutter.IdleMonitor")
REMOTE_DESKTOP = ("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                  "org.gnome.Mutter.RemoteDesktop")
SESSION_MANAGER = ("org.gnome.SessionManager", "/org/gnome/SessionManager",
                   "org.gnome.SessionManager")
LOGIND = ("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager")
LOGIND_SESSION = ("org.freedesktop.login1", "/org/freedesktop/login1/session/" + SESSION_ID,
                  "org.freedesktop.login1.Session")
MOCK = "org.freedesktop.DBus.Mock"
PROPERTIES = "org.freedesktop.DBus.Properties"

# What dbus-run-session runs, as the session's user: the session manager's stand-in first, as in
# a user's session, then the shell in place of this shell script, so that the process id written
# with the bus's address for the checks is the shell's.
_SESSION_SCRIPT = """
ready=$1 manager=$2; shift 2
python3 -m dbusmock --template "$manager" &
gdbus wait --session --timeout %d org.gnome.SessionManager || exit 1
printf '%%s\\n%%s\\n' "$$" "$DBUS_SESSION_BUS_ADDRESS" >"$ready.part" && mv "$ready.part" "$ready"
exec setpriv --pdeathsig TERM "$@"
""" % int(START_TIMEOUT)
# The session bus, for dbus-run-session: it too ends with its runner.
_SESSION_BUS = '#!/bin/sh\nexec setpriv --pdeathsig TERM dbus-daemon "$@"\n'

# Files that the session's user reads; copied out of a source tree that may sit in a closed home.
_OWN_FILES = ("system-bus.conf", "session-bus.conf", "session_manager.py", "display_manager.py",
              "bus_client.py")
# The services that the session bus starts on demand (see session-bus.conf), as Debian installs
# them.
_SERVICES = ("org.gnome.ScreenSaver", "ca.desrt.dconf")
_SERVICE_FOLDER = "/usr/share/dbus-1/services"


class BusError(RuntimeError):
    """A D-Bus call that failed; the message is the error's."""


class StuckStart(RuntimeError):
    """The shell hung at its start (see GnomeShell.start)."""


def _groups_alive(groups):
    """The processes, as "pid command", that are still in one of the process groups."""
    alive = []
    for stat in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(stat) as f:
                text = f.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        state, _, group = text[text.rindex(")") + 2:].split()[:3]
        if state != "Z" and int(group) in groups:
            alive.append("%s %s" % (stat.split("/")[2], name))
    return alive


class GnomeShell(Compositor):
    """A headless GNOME session of monitors ((width, height), ...) side by side, run as user in
    a folder of its own under folder; started_in is how long it took to answer. Made by start."""

    ATTEMPTS = 8  # at about one start in three hanging on this machine: all hang once in 10^4

    @classmethod
    def start(cls, user, folder, monitors=((800, 600), (800, 600))):
        """A session that answers. GNOME Shell 43 starts the input method's daemon through a fork
        whose child runs script before it executes the daemon, and that child can hang on a lock
        held at the fork, and the shell with it, waiting for the child. Seen, such a start is
        given up for a fresh one; retries says how many."""
        for attempt in range(cls.ATTEMPTS):
            try:
                session = cls(user, folder, monitors)
            except StuckStart:
                if attempt + 1 == cls.ATTEMPTS:
                    raise
                continue
            session.retries = attempt
            return session
        raise AssertionError("not reached")

    def __init__(self, user, folder, monitors=((800, 600), (800, 600))):
        super().__init__(user, folder, "gnome-shell")
        own = os.path.dirname(self.runtime)
        for name in _OWN_FILES:
            shutil.copyfile(os.path.join(HERE, name), os.path.join(own, name))
            os.chmod(os.path.join(own, name), 0o644)
        os.mkdir(os.path.join(own, "services"))
        for name in _SERVICES:
            os.symlink(os.path.join(_SERVICE_FOLDER, name + ".service"),
                       os.path.join(own, "services", name + ".service"))
        self.own = own
        self.monitors = list(monitors)
        self.leaders = []  # every process started here, each the first of its process group
        self.group_ids = set()
        self.client = None
        self.shell_pid = None
        self.session_bus = None
        bus_folder = os.path.join(own, "bus")  # the system bus's socket, made by the user
        os.mkdir(bus_folder)
        user.own(bus_folder, 0o755)
        self.system_bus = "unix:path=" + os.path.join(bus_folder, "system")
        self.remote = None
        self.fired = []
        began = time.monotonic()
        self.retries = 0
        self.hung = False
        try:
            self._start()
        except (OSError, RuntimeError, ValueError, subprocess.SubprocessError):
            self.close()
            raise
        self.started_in = time.monotonic() - began

    # Starting --------------------------------------------------------------------------------

    def env(self, **extra):
        env = super().env(**extra)
        session = {"DBUS_SYSTEM_BUS_ADDRESS": self.system_bus, "XDG_SESSION_ID": SESSION_ID,
                   "XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "GNOME"}
        if self.session_bus:
            session["DBUS_SESSION_BUS_ADDRESS"] = self.session_bus
        for name, value in session.items():
            env.setdefault(name, value)
        return env

    def _spawn(self, args, log_name, **options):
        """A process of the session, as its user, in a process group of its own."""
        options.setdefault("stdin", subprocess.DEVNULL)
        with open(os.path.join(self.own, log_name), "ab") as out:
            options.setdefault("stdout", out)
            options.setdefault("stderr", out)
            proc = subprocess.Popen(self.user.prefix + args, env=self.env(), cwd=self.home,
                                    start_new_session=True, **options)
        self.leaders.append(proc)
        self.group_ids.add(proc.pid)
        return proc

    def _wait_name(self, bus, name, what):
        waited = self.run("gdbus", "wait", "--" + bus, "--timeout", str(int(START_TIMEOUT)),
                          name, timeout=START_TIMEOUT + 10)
        if waited.returncode != 0:
            raise RuntimeError("%s did not come on the %s bus: %s" % (
                what, bus, waited.stderr.decode(errors="replace").strip()[-300:]))

    def _start(self):
        # The private system bus, logind and the display manager on it.
        self.system_proc = self._spawn(
            ["dbus-daemon", "--config-file=" + os.path.join(self.own, "system-bus.conf"),
             "--address=" + self.system_bus, "--nofork", "--nopidfile"], "system-bus.log")
        socket = self.system_bus.split("=", 1)[1]
        if not poll(lambda: os.path.exists(socket) or self.system_proc.poll() is not None,
                    START_TIMEOUT, 0.05) or self.system_proc.poll() is not None:
            raise RuntimeError("the system bus did not start (%s)" % self._tail("system-bus.log"))
        self._spawn(["python3", "-m", "dbusmock", "--system", "--template", "logind"],
                    "logind.log")
        self._spawn(["python3", "-m", "dbusmock", "--template",
                     os.path.join(self.own, "display_manager.py")], "display-manager.log")
        self._wait_name("system", LOGIND[0], "logind's stand-in")
        self._wait_name("system", "org.gnome.DisplayManager", "the display manager's stand-in")
        added = self.run("gdbus", "call", "--system", "--dest", LOGIND[0], "--object-path",
                         LOGIND[1], "--method", MOCK + ".AddSession", SESSION_ID, "seat0",
                         str(self.user.entry.pw_uid), self.user.entry.pw_name, "true")
        if added.returncode != 0:
            raise RuntimeError("logind's stand-in made no session: %r" % added.stderr[-300:])

        # The session bus, the session manager on it, then the shell.
        ready = os.path.join(self.runtime, "session-ready")
        command = ["gnome-shell", "--headless", "--wayland", "--no-x11", "--unsafe-mode"]
        for width, height in self.monitors:
            command += ["--virtual-monitor", "%dx%d" % (width, height)]
        bus_daemon = os.path.join(self.own, "session-bus")
        with open(bus_daemon, "w") as f:
            f.write(_SESSION_BUS)
        os.chmod(bus_daemon, 0o755)
        self.proc = self._spawn(
            ["dbus-run-session", "--config-file=" + os.path.join(self.own, "session-bus.conf"),
             "--dbus-daemon=" + bus_daemon, "--", "sh", "-c", _SESSION_SCRIPT, "sh", ready,
             os.path.join(self.own, "session_manager.py"), *command],
            os.path.basename(self.log_path))
        if not poll(lambda: os.path.exists(ready) or not self.alive(), START_TIMEOUT, 0.05) or \
                not self.alive():
            raise RuntimeError("the session bus or the session manager did not start (%s)"
                               % self.log_tail(600).replace("\n", "; "))
        with open(ready) as f:
            pid, self.session_bus = f.read().split("\n")[:2]
        self.shell_pid = int(pid)

        self.client = self._spawn(["python3", os.path.join(self.own, "bus_client.py")],
                                  "bus-client.log", stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True, bufsize=1)

        forks = {}  # the shell's children that are still copies of it: since when

        def answers():
            if not self.alive() or self._stuck(forks):
                return True
            try:
                # A shell that hangs must not hold up the look for its fork.
                return self.eval("Main.layoutManager._startingUp", timeout=2.0) is False
            except BusError:
                return False

        answered = poll(answers, START_TIMEOUT, 0.2)
        if self._stuck(forks):
            self.hung = True
            raise StuckStart("the shell hung in a fork at its start")
        if not answered or not self.alive():
            raise RuntimeError("the shell did not come up (%s)" % self.log_tail(900).replace(
                "\n", "; "))
        sockets = [p for p in glob.glob(os.path.join(self.runtime, "wayland-*"))
                   if not p.endswith(".lock")]
        if not sockets:
            raise RuntimeError("the shell listens on no Wayland socket")
        self.socket = os.path.basename(sockets[0])
        self.request(subscribe=["session", IDLE_MONITOR[0], IDLE_MONITOR[2], "WatchFired"])
        # The session's keyboard and pointer, there from the start as on a user's machine: a
        # headless seat has none, and mutter puts the remote-desktop session's virtual ones on
        # the seat at their first event (a key sent before a client has bound the keyboard is
        # lost to it). A shift and a small move put them there before any client.
        self.key(KEY_LEFTSHIFT)
        self.move(1, 0)
        # The shell opens the overview at its start; a user's desktop is shown without it.
        self.set_overview(False)

    STUCK_AFTER = 5.0  # a fork lasts a moment before its child executes another program

    def _stuck(self, forks):
        """True once a child of the shell has stayed a copy of it for STUCK_AFTER seconds."""
        try:
            shell = os.readlink("/proc/%d/exe" % self.shell_pid)
            with open("/proc/%d/task/%d/children" % (self.shell_pid, self.shell_pid)) as f:
                children = [int(pid) for pid in f.read().split()]
        except OSError:
            return False
        now = time.monotonic()
        for pid in children:
            try:
                copy = os.readlink("/proc/%d/exe" % pid) == shell
            except OSError:
                copy = False
            if copy:
                forks.setdefault(pid, now)
            else:
                forks.pop(pid, None)
        return any(now - since >= self.STUCK_AFTER for pid, since in forks.items()
                   if pid in children)

    def _tail(self, name, size=600):
        try:
            with open(os.path.join(self.own, name), errors="replace") as f:
                return f.read()[-size:].replace("\n", "; ")
        except OSError:
            return "no log"

    # Requests --------------------------------------------------------------------------------

    def request(self, **request):
        """One request to the bus client (see bus_client.py); its value, or BusError."""
        if self.client is None or self.client.poll() is not None:
            raise RuntimeError("the bus client is not running (%s)" % self._tail("bus-client.log"))
        self.client.stdin.write(json.dumps(request) + "\n")
        self.client.stdin.flush()
        line = self.client.stdout.readline()
        if not line:
            raise RuntimeError("the bus client ended (%s)" % self._tail("bus-client.log"))
        answer = json.loads(line)
        if "error" in answer:
            raise BusError(answer["error"])
        return answer["value"]

    def call(self, target, method, signature=None, *args, bus="session", timeout=None):
        """Calls method on target (name, path, interface); the reply's values."""
        request = {"call": [bus, *target, method, signature, list(args)]}
        if timeout is not None:
            request["timeout"] = timeout
        return self.request(**request)

    def prop(self, target, name, bus="session"):
        return self.call((target[0], target[1], PROPERTIES), "Get", "(ss)", target[2], name,
                         bus=bus)[0]

    def set_prop(self, target, name, signature, value, bus="session"):
        self.call((target[0], target[1], PROPERTIES), "Set", "(ssv)", target[2], name,
                  {"variant": [signature, value]}, bus=bus)

    def eval(self, script, timeout=None):
        """The value of a script run in the shell (unsafe mode allows it)."""
        ok, result = self.call(SHELL, "Eval", "(s)", script, timeout=timeout)
        if not ok:
            raise BusError("Eval(%r): %s" % (script, result))
        return json.loads(result) if result else None

    # The screen ------------------------------------------------------------------------------

    def capture(self):
        """(width, height, rgb) of the whole screen, every monitor in it."""
        path = os.path.join(self.runtime, "screenshot.png")
        ok, written = self.call(SCREENSHOT, "Screenshot", "(bbs)", False, False, path)
        if not ok:
            raise RuntimeError("the shell took no screenshot")
        data = subprocess.run(["convert", written, "-depth", "8", "ppm:-"], check=True,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        os.remove(written)
        return read_ppm(data)

    def monitor_geometry(self):
        """[(x, y, width, height)] of the shell's monitors, in its order."""
        return [tuple(m) for m in self.eval(
            "Array.from({length: global.display.get_n_monitors()}, (_, i) => {"
            " const r = global.display.get_monitor_geometry(i);"
            " return [r.x, r.y, r.width, r.height]; })")]

    @staticmethod
    def crop(shot, geometry):
        """The part (x, y, width, height) of a screenshot, as (width, height, rgb)."""
        width, _, rgb = shot
        x, y, w, h = geometry
        rows = [rgb[((y + r) * width + x) * 3:((y + r) * width + x + w) * 3] for r in range(h)]
        return w, h, b"".join(rows)

    def windows(self):
        """The shell's windows, bottom to top: {title, monitor, fullscreen, rect}."""
        return self.eval(
            "global.get_window_actors().map(a => { const w = a.meta_window;"
            " const r = w.get_frame_rect(); return {title: w.get_title(),"
            " monitor: w.get_monitor(), fullscreen: w.is_fullscreen(),"
            " rect: [r.x, r.y, r.width, r.height]}; })")

    def focus_title(self):
        return self.eval("global.display.focus_window?.get_title() ?? null")

    def overview(self):
        return self.prop(SHELL, "OverviewActive")

    def set_overview(self, active, timeout=30.0):
        """Opens or closes the overview and waits until it is."""
        self.set_prop(SHELL, "OverviewActive", "b", active)
        if not poll(lambda: self.overview() == active and
                    not self.eval("Main.overview.animationInProgress"), timeout, 0.1):
            raise RuntimeError("the overview did not %s" % ("open" if active else "close"))

    # Input -----------------------------------------------------------------------------------

    def _remote(self):
        """The remote-desktop session that the checks' input goes through, started once."""
        if self.remote is None:
            path = self.call(REMOTE_DESKTOP, "CreateSession")[0]
            session = (REMOTE_DESKTOP[0], path, REMOTE_DESKTOP[2] + ".Session")
            self.call(session, "Start")
            self.remote = session
        return self.remote

    def key(self, code=KEY_A):
        """Presses and releases a key (an evdev code)."""
        for down in (True, False):
            self.call(self._remote(), "NotifyKeyboardKeycode", "(ub)", code, down)

    def move(self, dx, dy):
        self.call(self._remote(), "NotifyPointerMotionRelative", "(dd)", float(dx), float(dy))

    def click(self, button=BTN_LEFT):
        for down in (True, False):
            self.call(self._remote(), "NotifyPointerButton", "(ib)", button, down)

    # Idleness --------------------------------------------------------------------------------

    def idletime(self):
        """Milliseconds since the last input, as mutter's idle monitor counts them."""
        return self.call(IDLE_MONITOR, "GetIdletime")[0]

    def add_idle_watch(self, milliseconds):
        return self.call(IDLE_MONITOR, "AddIdleWatch", "(t)", milliseconds)[0]

    def watches_fired(self):
        """The idle monitor's watches that fired so far (their ids, in order)."""
        for _, member, _, args in self.request(signals=True):
            if member == "WatchFired":
                self.fired.append(args[0])
        return list(self.fired)

    def inhibit_idle(self, reason="a check holds idleness off"):
        """Takes an idle inhibitor from the session manager, as a video player does; its cookie."""
        return self.call(SESSION_MANAGER, "Inhibit", "(susu)", "mizuvane-e2e", 0, reason,
                         INHIBIT_IDLE)[0]

    def uninhibit(self, cookie):
        self.call(SESSION_MANAGER, "Uninhibit", "(u)", cookie)

    # The shell's screen saver and lock -------------------------------------------------------

    def screen_saver_active(self):
        return self.call(SCREEN_SAVER, "GetActive")[0]

    def set_screen_saver(self, active):
        self.call(SCREEN_SAVER, "SetActive", "(b)", active)

    def lock(self):
        self.call(SCREEN_SAVER, "Lock")

    def locked_hint(self):
        """logind's LockedHint of the session, which the shell sets when it locks."""
        return self.prop(LOGIND_SESSION, "LockedHint", bus="system")

    # Ending ----------------------------------------------------------------------------------

    def leftovers(self):
        """The processes of this session that still run ("pid name")."""
        return _groups_alive(self.group_ids)

    def close(self):
        if self.client is not None and self.client.poll() is None:
            self.client.stdin.close()
        if self.shell_pid is not None and self.alive():
            # The shell first, so that it ends as at a logout; its runner then ends its bus. A
            # hung shell does not see SIGTERM.
            try:
                os.kill(self.shell_pid, signal.SIGKILL if self.hung else signal.SIGTERM)
            except ProcessLookupError:
                pass
            poll(lambda: not self.alive(), 20.0, 0.05)
        for leader in reversed(self.leaders):
            self._end_group(leader)
        self.leaders = []

    @staticmethod
    def _end_group(leader, grace=10.0):
        """Ends a process group: SIGTERM to all, SIGKILL to what still runs after grace."""
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(leader.pid, sig)
            except ProcessLookupError:
                pass
            try:
                leader.wait(grace)
            except subprocess.TimeoutExpired:
                continue
            if poll(lambda: not _groups_alive({leader.pid}), grace, 0.05):
                return
