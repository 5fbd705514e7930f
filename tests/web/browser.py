"""Drives Debian's headless Chromium over the DevTools protocol on a pipe, and Firefox ESR over
Marionette on a local port: no driver to download, nothing but the standard library.

The browsers start with a fresh profile each and nothing that reaches for the network.
"""

import base64
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time


class BrowserError(Exception):
    pass


def _wait(what, check, seconds):
    """check() until it gives something true, for at most `seconds`; that value."""
    end = time.monotonic() + seconds
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            raise BrowserError(f"gave up waiting for {what} after {seconds} s")
        time.sleep(0.05)


class Chromium:
    """One headless Chromium with one page, driven over --remote-debugging-pipe: the browser
    reads commands on its descriptor 3 and writes answers and events on 4, each a JSON text
    ended by a NUL byte."""

    def __init__(self, width, height, log=None):
        self.profile = tempfile.mkdtemp(prefix="mizuvane-chromium-")
        to_browser, self._commands = os.pipe()
        self._answers, from_browser = os.pipe()

        def descriptors():  # in the child: the two pipe ends as 3 and 4, inherited
            high = [os.dup(to_browser) + 100, os.dup(from_browser) + 100]
            os.dup2(to_browser, high[0])
            os.dup2(from_browser, high[1])
            os.dup2(high[0], 3)
            os.dup2(high[1], 4)

        args = [
            shutil.which("chromium") or "chromium",
            "--headless", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--disable-extensions", "--mute-audio", "--force-color-profile=srgb",
            "--hide-scrollbars", f"--window-size={width},{height}",
            f"--user-data-dir={self.profile}", "--remote-debugging-pipe", "about:blank",
        ]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")  # Chromium's sandbox refuses to run as root
        self.process = subprocess.Popen(args, preexec_fn=descriptors, close_fds=False,
                                        stdin=subprocess.DEVNULL, stdout=log or subprocess.DEVNULL,
                                        stderr=log or subprocess.DEVNULL)
        os.close(to_browser)
        os.close(from_browser)
        self._buffer = b""
        self._next_id = 0
        self.events = []
        self.session = None
        try:
            page = _wait("a page", lambda: [t for t in self.call("Target.getTargets")["targetInfos"]
                                            if t["type"] == "page"], 30)[0]
            self.session = self.call("Target.attachToTarget",
                                     {"targetId": page["targetId"], "flatten": True})["sessionId"]
            self.call("Page.enable")
            self.call("Runtime.enable")
        except BaseException:
            self.close()
            raise

    def _read_message(self):
        while b"\0" not in self._buffer:
            chunk = os.read(self._answers, 1 << 20)
            if not chunk:
                raise BrowserError(f"Chromium ended (status {self.process.poll()})")
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, page=True):
        """Sends a command (to the page unless page is false) and gives its result."""
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if page and self.session is not None:
            message["sessionId"] = self.session
        os.write(self._commands, json.dumps(message).encode() + b"\0")
        while True:
            answer = self._read_message()
            if answer.get("id") != self._next_id:
                if "method" in answer:
                    self.events.append(answer)
                continue
            if "error" in answer:
                raise BrowserError(f"{method}: {answer['error']}")
            return answer["result"]

    def evaluate(self, expression, awaited=False):
        """The value of a JavaScript expression in the page."""
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": awaited})
        if "exceptionDetails" in result:
            raise BrowserError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def open(self, url):
        self.call("Page.navigate", {"url": url})

    def screenshot(self):
        """The page as PNG bytes."""
        return base64.b64decode(self.call("Page.captureScreenshot", {"format": "png"})["data"])

    def close(self):
        try:
            os.close(self._commands)
            os.close(self._answers)
        except OSError:
            pass
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()


class Firefox:
    """One headless Firefox, driven over Marionette, its own remote protocol: on a local TCP
    port, each message a JSON text after its length in decimal and a colon. The port is the one
    Firefox chose and wrote into the profile."""

    def __init__(self, width, height, log=None):
        self.profile = tempfile.mkdtemp(prefix="mizuvane-firefox-")
        prefs = {
            "marionette.port": 0,
            "browser.shell.checkDefaultBrowser": False,
            "browser.startup.homepage_override.mstone": "ignore",
            "browser.aboutwelcome.enabled": False,
            "datareporting.policy.dataSubmissionEnabled": False,
            "toolkit.telemetry.reportingpolicy.firstRun": False,
            "app.update.disabledForTesting": True,
            "network.captive-portal-service.enabled": False,
            "network.connectivity-service.enabled": False,
            "extensions.update.enabled": False,
            "browser.safebrowsing.update.enabled": False,
            "browser.newtabpage.enabled": False,
        }
        with open(os.path.join(self.profile, "user.js"), "w") as f:
            for key, value in prefs.items():
                f.write(f"user_pref({json.dumps(key)}, {json.dumps(value)});\n")
        env = dict(os.environ, MOZ_HEADLESS="1", MOZ_HEADLESS_WIDTH=str(width),
                   MOZ_HEADLESS_HEIGHT=str(height))
        self.process = subprocess.Popen(
            [shutil.which("firefox-esr") or "firefox", "--headless", "--marionette",
             "--no-remote", "--profile", self.profile, f"--window-size={width},{height}"],
            env=env, stdin=subprocess.DEVNULL, stdout=log or subprocess.DEVNULL,
            stderr=log or subprocess.DEVNULL)
        self._socket = None
        self._next_id = 0
        try:
            port_file = os.path.join(self.profile, "MarionetteActivePort")
            port = int(_wait("Marionette's port", lambda: os.path.exists(port_file) and
                             open(port_file).read().strip(), 60))
            self._socket = socket.create_connection(("127.0.0.1", port), timeout=60)
            self._buffer = b""
            self._read()  # the greeting
            self.call("WebDriver:NewSession", {"capabilities": {}})
        except BaseException:
            self.close()
            raise

    def _read(self):
        while b":" not in self._buffer:
            self._buffer += self._receive()
        length, rest = self._buffer.split(b":", 1)
        while len(rest) < int(length):
            rest += self._receive()
        self._buffer = rest[int(length):]
        return json.loads(rest[:int(length)])

    def _receive(self):
        chunk = self._socket.recv(1 << 20)
        if not chunk:
            raise BrowserError(f"Firefox ended (status {self.process.poll()})")
        return chunk

    def call(self, command, params=None):
        self._next_id += 1
        data = json.dumps([0, self._next_id, command, params or {}]).encode()
        self._socket.sendall(str(len(data)).encode() + b":" + data)
        while True:
            _, message_id, error, result = self._read()
            if message_id != self._next_id:
                continue
            if error:
                raise BrowserError(f"{command}: {error}")
            return result

    def evaluate(self, expression):
        return self.call("WebDriver:ExecuteScript",
                         {"script": f"return ({expression});", "args": []})["value"]

    def open(self, url):
        self.call("WebDriver:Navigate", {"url": url})

    def close(self):
        if self._socket is not None:
            try:
                self.call("Marionette:Quit", {"flags": ["eForceQuit"]})
            except (OSError, BrowserError):
                pass
            self._socket.close()
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()
