"""Headless chromium driven over the DevTools protocol on a pipe: the browser reads commands on
its fd 3 and writes answers and events on fd 4, each a JSON text ended by a NUL byte. No port
is opened, so two test runs never meet, and nothing outside the standard library is needed."""
import base64
import fcntl
import json
import os
import queue
import shutil
import subprocess
import tempfile
import threading
import time


class BrowserError(Exception):
    pass


class Browser:
    def __init__(self, chromium="/usr/bin/chromium", width=1100, height=900, timezone=None):
        self.profile = tempfile.mkdtemp(prefix="vt310-web-chromium-")
        to_browser_r, self._to_browser = os.pipe()
        self._from_browser, from_browser_w = os.pipe()
        # The child's ends lifted out of the way of 3 and 4 before they are moved there.
        child_r = fcntl.fcntl(to_browser_r, fcntl.F_DUPFD_CLOEXEC, 10)
        child_w = fcntl.fcntl(from_browser_w, fcntl.F_DUPFD_CLOEXEC, 10)
        os.close(to_browser_r)
        os.close(from_browser_w)

        def pipes_to_3_and_4():
            os.dup2(child_r, 3)
            os.dup2(child_w, 4)

        args = [chromium, "--headless=new", "--remote-debugging-pipe", "--user-data-dir=" + self.profile,
                "--no-first-run", "--no-default-browser-check", "--disable-gpu", "--disable-extensions",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--mute-audio", "--hide-scrollbars", "--window-size=%d,%d" % (width, height), "about:blank"]
        # It opens our own page on loopback only. Its sandbox refuses to run as root, and needs
        # user namespaces that many containers and CI runners do not give a normal user.
        args.insert(1, "--no-sandbox")
        env = dict(os.environ, TZ=timezone) if timezone else None
        self.process = subprocess.Popen(args, preexec_fn=pipes_to_3_and_4, close_fds=False, env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        os.close(child_r)
        os.close(child_w)
        self._next_id = 0
        self._answers = {}
        self._answered = threading.Condition()
        self.events = queue.Queue()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self.session = None

    def _read(self):
        pending = b""
        while True:
            try:
                chunk = os.read(self._from_browser, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                with self._answered:
                    self._answers[None] = "closed"
                    self._answered.notify_all()
                return
            pending += chunk
            while b"\0" in pending:
                text, pending = pending.split(b"\0", 1)
                message = json.loads(text)
                if "id" in message:
                    with self._answered:
                        self._answers[message["id"]] = message
                        self._answered.notify_all()
                else:
                    self.events.put(message)

    def send(self, method, params=None, session=True, timeout=20):
        self._next_id += 1
        number = self._next_id
        message = {"id": number, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        with self._answered:
            while number not in self._answers:
                if None in self._answers:
                    raise BrowserError("the browser closed its pipe during " + method)
                left = deadline - time.monotonic()
                if left <= 0:
                    raise BrowserError("no answer to " + method)
                self._answered.wait(left)
            answer = self._answers.pop(number)
        if "error" in answer:
            raise BrowserError("%s: %s" % (method, answer["error"]))
        return answer.get("result", {})

    def open_page(self):
        """A tab of its own (in place of the one opened before), attached so that its commands
        and events go through the pipe."""
        target = self.send("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        if getattr(self, "target", None):
            self.send("Target.closeTarget", {"targetId": self.target}, session=False)
        self.target = target
        self.session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True},
                                 session=False)["sessionId"]
        for domain in ("Page", "Runtime", "Log", "Network"):
            self.send(domain + ".enable")

    def drain_events(self):
        """Every event that came since the last call."""
        out = []
        while True:
            try:
                out.append(self.events.get_nowait())
            except queue.Empty:
                return out

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                 "awaitPromise": True})
        if "exceptionDetails" in result:
            raise BrowserError("%s: %s" % (expression, result["exceptionDetails"].get("text")))
        return result["result"].get("value")

    def wait_for(self, expression, timeout=10, what=None):
        """Polls `expression` in the page until it is truthy; its value, or an error naming
        `what` after `timeout` seconds. A page still loading may not have what the expression
        reads: its exception counts as not yet."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                value, failed = self.evaluate(expression), ""
            except BrowserError as e:
                value, failed = None, " (%s)" % e
            if value:
                return value
            if time.monotonic() > deadline:
                raise BrowserError("waited %.0f s for %s%s" % (timeout, what or expression, failed))
            time.sleep(0.1)

    def screenshot(self, path, whole_page=False):
        params = {"format": "png"}
        if whole_page:
            width, height = self.evaluate("[document.documentElement.scrollWidth, document.documentElement.scrollHeight]")
            params.update(captureBeyondViewport=True, clip={"x": 0, "y": 0, "width": width, "height": height, "scale": 1})
        data = self.send("Page.captureScreenshot", params)["data"]
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))

    def close(self):
        try:
            self.send("Browser.close", session=False, timeout=5)
        except BrowserError:
            pass
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        for fd in (self._to_browser, self._from_browser):
            try:
                os.close(fd)
            except OSError:
                pass
        shutil.rmtree(self.profile, ignore_errors=True)


def console_errors(events):
    """The page's errors among `events`: uncaught exceptions, console.error, and the browser's
    own error entries (a refused script, a failed load), each as one line."""
    errors = []
    for event in events:
        method, params = event.get("method"), event.get("params", {})
        if method == "Runtime.exceptionThrown":
            details = params["exceptionDetails"]
            errors.append("exception: %s %s" % (details.get("text"), details.get("exception", {}).get("description", "")))
        elif method == "Runtime.consoleAPICalled" and params.get("type") == "error":
            errors.append("console.error: " + " ".join(str(a.get("value", a.get("description"))) for a in params["args"]))
        elif method == "Log.entryAdded" and params["entry"]["level"] == "error":
            entry = params["entry"]
            errors.append("log (%s): %s %s" % (entry.get("source"), entry.get("text"), entry.get("url", "")))
    return errors
