#!/usr/bin/env python3
"""A stop signal ends the program promptly even while it waits on a window system that never
answers: an X server or a Wayland compositor whose socket accepts the connection and then says
nothing. The daemon or idle tool that sends SIGTERM must not have to escalate to SIGKILL.

    check_silent_peer.py PROGRAM EDGE...   (EDGE: x11, wayland; the edges the build has)
"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time


def silent_x_display():
    """A free display number whose socket accepts and never answers."""
    os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
    for number in range(90, 200):
        path = f"/tmp/.X11-unix/X{number}"
        if os.path.exists(path) or os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            listener.bind(path)
        except OSError:
            listener.close()
            continue
        listener.listen(4)
        return listener, path, f":{number}"
    raise SystemExit("no free X display number")


def stopped_in_time(name, argv, env):
    """Starts the program, lets it block, sends SIGTERM: True when it ended with 0 in time."""
    program = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    time.sleep(1.0)
    if program.poll() is not None:
        print(f"FAIL {name}: ended by itself with {program.returncode} before the stop: "
              f"{program.stderr.read().decode().strip()}")
        return False
    sent = time.monotonic()
    program.send_signal(signal.SIGTERM)
    try:
        status = program.wait(timeout=5)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()
        print(f"FAIL {name}: still running 5 s after SIGTERM")
        return False
    took = time.monotonic() - sent
    if status != 0:
        print(f"FAIL {name}: status {status} after SIGTERM, not 0")
        return False
    print(f"ok {name}: ended with 0, {took:.2f} s after SIGTERM")
    return True


def main():
    program, edges = sys.argv[1], sys.argv[2:]
    base = {k: v for k, v in os.environ.items()
            if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XSCREENSAVER_WINDOW")}
    results = []

    if "x11" in edges:
        listener, path, display = silent_x_display()
        try:
            results.append(stopped_in_time("X server that never answers",
                                           [program, "-display", display, "--root"], base))
        finally:
            listener.close()
            os.unlink(path)
    if "wayland" in edges:
        with tempfile.TemporaryDirectory() as runtime:
            silent_compositor(program, runtime, base, results)
    return 0 if results and all(results) else 1


def silent_compositor(program, runtime, base, results):
    os.chmod(runtime, 0o700)
    compositor = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    compositor.bind(os.path.join(runtime, "silent-0"))
    compositor.listen(4)
    env = dict(base, XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY="silent-0")
    try:
        results.append(stopped_in_time("Wayland compositor that never answers",
                                       [program, "--wayland"], env))
    finally:
        compositor.close()


if __name__ == "__main__":
    sys.exit(main())
