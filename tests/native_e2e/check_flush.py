#!/usr/bin/env python3
"""An event that Xlib reads while the program flushes its requests is handled at once, not when
the next frame is due: the program's own window, closed by a message that reaches its socket just
before a flush (flush_probe.c, loaded into it, arranges that and watches its waits), ends without
sitting out a wait.

    check_flush.py PROGRAM PROBE_LIBRARY
"""
import os
import subprocess
import sys
import tempfile

from xsession import Xvfb, log, stop


def main():
    program, probe = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as folder:
        xvfb = Xvfb(1024, 768, os.path.join(folder, "xvfb.log"))
        try:
            out = os.path.join(folder, "probe")
            env = {k: v for k, v in os.environ.items()
                   if k not in ("WAYLAND_DISPLAY", "XSCREENSAVER_WINDOW")}
            env.update(DISPLAY=xvfb.display, LD_PRELOAD=probe, FLUSH_PROBE_OUT=out,
                       # The sanitizers' runtime need not come first for this probe.
                       ASAN_OPTIONS=(env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"))
            proc = subprocess.Popen([program], env=env, stderr=subprocess.PIPE)
            try:
                status = proc.wait(20)
            except subprocess.TimeoutExpired:
                stop(proc)
                log("FAIL: the program did not end on the window's close message")
                return 1
            said = open(out).read() if os.path.exists(out) else "nothing"
            if status != 0 or said != "prompt":
                log(f"FAIL: status {status}, the probe says '{said}' (late: the close message "
                    f"read by a flush waited for the next frame); stderr: "
                    f"{proc.stderr.read().decode().strip()}")
                return 1
            log("ok: the close message read by a flush ended the program without a wait")
            return 0
        finally:
            xvfb.close()


if __name__ == "__main__":
    sys.exit(main())
