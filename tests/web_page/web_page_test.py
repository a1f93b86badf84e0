#!/usr/bin/env python3
"""The page of vt310-web in a real browser, against the real programs: the simulator on a
pseudo-terminal, vt310d polling it and keeping the archive, vt310-web following vt310d. One
headless chromium walks through the checks in turn, each waiting on the page's own state (its
data attributes) with a bound, never for a fixed time:

  the live value appears and follows the simulator; the curve is drawn at every span; keys
  move the view; the unit chosen outlives a reload; light and dark differ; a phone's width
  needs no sideways scrolling; the stale (told by the server, and by the page alone when the
  server stalls), gone and lost states are said and pass by themselves; and nothing lands on
  the console but the lost server's refused connections.

Usage: web_page_test.py --web VT310_WEB --daemon VT310D --sim VT310_SIM [--chromium PATH]
                        [--screenshots DIR]
"""
import argparse
import datetime
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request
import zoneinfo

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser, BrowserError, console_errors  # noqa: E402

SERIAL = 31031
SPANS = ["3h", "24h", "7d", "28d", "1y"]
ZONE = "Europe/Warsaw"


class Stack:
    """The three programs, their folders private to this run."""

    def __init__(self, args):
        self.args = args
        self.folder = tempfile.mkdtemp(prefix="vt310-web-page-")
        # The publishing service's sockets need a short path.
        self.dde = tempfile.mkdtemp(prefix="vt310-dde-", dir="/tmp")
        self.env = dict(os.environ)
        for name in ("NOTIFY_SOCKET", "WATCHDOG_USEC", "JOURNAL_STREAM", "DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)
        for name, sub in (("VT310_PORTS", "ports"), ("VT310_REGISTRY", "registry"), ("XDG_RUNTIME_DIR", "runtime"),
                          ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config")):
            os.makedirs(os.path.join(self.folder, sub))
            self.env[name] = os.path.join(self.folder, sub)
        os.chmod(self.env["XDG_RUNTIME_DIR"], 0o700)
        self.env["VT310_DDE_DIR"] = self.dde
        self.env["VT310_SERIAL_BY_ID"] = os.path.join(self.folder, "no-stable-names")
        self.env["VT310_JOURNAL_SOCKET"] = os.path.join(self.folder, "no-journal")
        self.env["LC_ALL"] = "C"
        self.port = free_port()
        self.sim = self.daemon = self.web = None

    def start_sim(self, *extra):
        self.sim = self._spawn([self.args.sim, "--port", "1", "--serial", str(SERIAL), *extra], "sim")

    def start_daemon(self):
        self.daemon = self._spawn([self.args.daemon, "--port", "1", "--no-log"], "vt310d")

    def start_web(self):
        self.web = self._spawn([self.args.web, "--listen", "127.0.0.1:%d" % self.port], "vt310-web")
        deadline = time.monotonic() + 15
        while True:
            try:
                with urllib.request.urlopen(self.url("api/reading"), timeout=2) as answer:
                    return json.load(answer)
            except OSError:
                if self.web.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError("vt310-web did not answer:\n" + self.log("vt310-web"))
                time.sleep(0.1)

    def url(self, path=""):
        return "http://127.0.0.1:%d/%s" % (self.port, path)

    def reading(self):
        with urllib.request.urlopen(self.url("api/reading"), timeout=5) as answer:
            return json.load(answer)

    def _spawn(self, command, name):
        log = open(os.path.join(self.folder, name + ".log"), "ab")
        return subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)

    def wait_for_log(self, name, text, timeout):
        """Until the program's output holds `text`; false after `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while text not in self.log(name, 100000):
            if time.monotonic() > deadline:
                return False
            time.sleep(0.1)
        return True

    def log(self, name, tail=3000):
        try:
            with open(os.path.join(self.folder, name + ".log"), errors="replace") as f:
                return f.read()[-tail:]
        except OSError:
            return ""

    @staticmethod
    def stop(process, sig=signal.SIGTERM):
        if process and process.poll() is None:
            process.send_signal(sig)
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def close(self):
        for process in (self.daemon, self.web):
            if process and process.poll() is None:
                process.send_signal(signal.SIGCONT)
        for process in (self.web, self.daemon, self.sim):
            self.stop(process)
        shutil.rmtree(self.folder, ignore_errors=True)
        shutil.rmtree(self.dde, ignore_errors=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def body(attribute):
    return "document.body.dataset.%s" % attribute


def chart(attribute):
    return "document.getElementById('chart').dataset.%s" % attribute


def text(element_id):
    return "document.getElementById('%s').textContent" % element_id


def key(browser, name, code, text=""):
    for kind in ("keyDown", "keyUp"):
        browser.send("Input.dispatchKeyEvent", {"type": kind, "key": name, "code": code, "text": text if kind == "keyDown" else "",
                                                 "windowsVirtualKeyCode": {"ArrowLeft": 37, "End": 35, "Home": 36}.get(name, 0)})


def run(args):
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)
            print("FAIL:", what, flush=True)
        else:
            print("ok:", what, flush=True)

    stack = Stack(args)
    browser = None
    try:
        # A week of weather in the instrument's memory: vt310d fills the archive from it, so
        # every span has rows (in the instrument's memory, told apart from the live ones).
        stack.start_sim("--weather", "week")
        stack.start_daemon()
        if not stack.wait_for_log("vt310d", "Archiwum uzupełnione", 60):
            raise RuntimeError("vt310d did not fill the archive from the instrument's memory")
        stack.start_web()
        # The browser in a zone of its own, an hour or two off UTC, so the page's local times show.
        browser = Browser(args.chromium, timezone=ZONE)
        browser.open_page()
        browser.send("Page.navigate", {"url": stack.url()})

        # The live value, then a newer reading: the page follows the pushes.
        browser.wait_for(body("state") + " === 'live' && " + body("sequence"), 20, "a live reading on the page")
        first = int(browser.evaluate(body("sequence")))
        shown = browser.evaluate(text("number"))
        check(shown not in ("", "—"), "the live value is shown (%s)" % shown)
        browser.wait_for("Number(%s) > %d" % (body("sequence"), first), 10, "a second reading pushed")
        server = stack.reading()
        check(browser.evaluate(text("instrument")).find(str(SERIAL)) >= 0, "the instrument's serial is named")
        check(abs(float(browser.evaluate(text("number")).replace(",", ".")) - server["hpa"]) < 0.25,
              "the value shown is the server's (%s hPa)" % server["hpa"])
        check(browser.evaluate(body("mode")) == "stream", "the reading is pushed, not polled")
        shown_time = browser.evaluate(text("time")).split()[-1]
        local = datetime.datetime.now(zoneinfo.ZoneInfo(ZONE))
        seconds_off = abs((datetime.datetime.combine(local.date(), datetime.time.fromisoformat(shown_time))
                           - local.replace(tzinfo=None)).total_seconds())
        seconds_off = min(seconds_off, 86400 - seconds_off)  # across local midnight
        check(seconds_off < 30, "the reading's time in the browser's zone (%s, %s there now)" % (shown_time, local.strftime("%H:%M:%S")))

        # The curve at every span, once back-fill has given the archive its week.
        browser.wait_for("Number(%s) > 0" % chart("columns"), 30, "the curve drawn")
        for span in SPANS:
            draws = int(browser.evaluate(chart("draws")))
            browser.evaluate("document.querySelector('#spans button[data-span=\"%s\"]').click()" % span)
            try:
                browser.wait_for("%s === '%s' && Number(%s) > %d && Number(%s) > 0" % (
                    chart("span"), span, chart("draws"), draws, chart("columns")), 15, "the %s curve" % span)
                check(True, "the %s curve is drawn (%s columns)" % (span, browser.evaluate(chart("columns"))))
            except BrowserError as e:
                check(False, str(e) + ": " + browser.evaluate(text("chart-message")))
        check("najwyżej" in browser.evaluate(text("chart-text")), "the text alternative names the span's extremes")
        # The download link asks the server for the rows of the view shown (here the year's hours).
        csv = browser.evaluate("fetch(document.getElementById('csv').href).then(r => r.text().then(t => "
                               "[r.status, r.headers.get('content-type'), t]))")
        lines = [line for line in csv[2].splitlines() if line and not line.startswith("#")]
        check(csv[0] == 200 and "csv" in (csv[1] or "") and len(lines) > 100,
              "the CSV link gives the view's rows (%s, %s, %d lines)" % (csv[0], csv[1], len(lines)))

        # Keys move the view back and End brings it to the newest again.
        browser.evaluate("document.querySelector('#spans button[data-span=\"24h\"]').click()")
        browser.wait_for(chart("span") + " === '24h'", 10)
        browser.evaluate("document.getElementById('chart').focus()")
        key(browser, "ArrowLeft", "ArrowLeft")
        browser.wait_for("!document.getElementById('scrolled').hidden", 5, "the view scrolled back by the key")
        check(not browser.evaluate("document.getElementById('newer').disabled"), "scrolled back, 'newer' is offered")
        key(browser, "End", "End")
        browser.wait_for("document.getElementById('scrolled').hidden", 5, "End back to the newest after a key")
        # A swipe to the right (here with the mouse) drags the paper: older rows come in.
        box = browser.evaluate("(r => [r.left, r.top, r.width, r.height])(document.getElementById('chart').getBoundingClientRect())")
        y = box[1] + box[3] / 2
        for kind, x in (("mousePressed", box[0] + box[2] * 0.3), ("mouseMoved", box[0] + box[2] * 0.5),
                        ("mouseReleased", box[0] + box[2] * 0.7)):
            browser.send("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1})
        browser.wait_for("!document.getElementById('scrolled').hidden", 5, "the view dragged back")
        # Home: the oldest rows (a week back) at the left edge.
        key(browser, "Home", "Home")
        try:
            browser.wait_for("%s !== '' && Number(%s) < 0.02" % (chart("first"), chart("first")), 10)
            check(True, "Home shows the oldest rows at the left edge")
        except BrowserError:
            check(False, "Home shows the oldest rows at the left edge (first column at %s of the width)"
                  % browser.evaluate(chart("first")))
        key(browser, "End", "End")
        browser.wait_for("document.getElementById('scrolled').hidden", 5, "End back to the newest from the oldest")

        # The unit chosen is the one the page opens with next time.
        hpa_text = browser.evaluate(text("number"))
        browser.evaluate("document.querySelector('input[value=mmHg]').click()")
        browser.wait_for(text("unit-shown") + " === 'mmHg'", 5)
        browser.send("Page.reload")
        browser.wait_for(body("state") + " === 'live' && " + text("unit-shown") + " === 'mmHg'", 15, "mmHg after a reload")
        mmhg = float(browser.evaluate(text("number")).replace(",", "."))
        check(abs(mmhg - float(hpa_text.replace(",", ".")) * 0.750062) < 1.0, "the value in mmHg (%s)" % mmhg)
        browser.wait_for("Number(%s) > 0" % chart("columns"), 15, "the curve in mmHg")
        browser.evaluate("document.querySelector('input[value=hPa]').click()")
        browser.wait_for(text("unit-shown") + " === 'hPa' && Number(%s) > 0" % chart("columns"), 10)

        # Light and dark, each kept as the docs' picture; and a phone's width.
        backgrounds = {}
        for scheme in ("light", "dark"):
            browser.send("Emulation.setEmulatedMedia", {"features": [{"name": "prefers-color-scheme", "value": scheme}]})
            browser.wait_for("matchMedia('(prefers-color-scheme: %s)').matches" % scheme, 5)
            backgrounds[scheme] = browser.evaluate("getComputedStyle(document.body).backgroundColor")
            if args.screenshots:
                browser.screenshot(os.path.join(args.screenshots, "web-%s.png" % scheme))
        check(backgrounds["light"] != backgrounds["dark"], "light and dark backgrounds differ (%s)" % backgrounds)
        browser.send("Emulation.setEmulatedMedia", {"features": [{"name": "prefers-color-scheme", "value": "light"}]})
        browser.send("Emulation.setDeviceMetricsOverride", {"width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": True})
        browser.wait_for("innerWidth === 390", 5)
        browser.wait_for("Number(%s) > 0 && document.getElementById('chart').width <= 390" % chart("columns"), 10,
                         "the curve redrawn at a phone's width")
        check(browser.evaluate("document.documentElement.scrollWidth") <= 390, "nothing wider than a phone's screen")
        if args.screenshots:
            browser.screenshot(os.path.join(args.screenshots, "web-phone.png"), whole_page=True)
        # Fingers on the phone: two spread apart show a shorter span, one swiped drags the curve.
        browser.send("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
        x, y = browser.evaluate("(c => { c.scrollIntoView({block: 'center'}); const r = c.getBoundingClientRect(); "
                                "return [r.left + r.width / 2, r.top + r.height / 2]; })(document.getElementById('chart'))")
        span_before = browser.evaluate(chart("span"))

        def touch(kind, *points):
            browser.send("Input.dispatchTouchEvent", {"type": kind, "touchPoints": [
                {"x": px, "y": y, "id": number} for number, px in enumerate(points)]})

        touch("touchStart", x - 20, x + 20)
        touch("touchMove", x - 80, x + 80)
        touch("touchEnd")
        shorter = SPANS[SPANS.index(span_before) - 1]
        browser.wait_for("%s === '%s' && Number(%s) > 0" % (chart("span"), shorter, chart("columns")), 10,
                         "two fingers spread from %s to %s" % (span_before, shorter))
        touch("touchStart", x - 60)
        touch("touchMove", x + 20)
        touch("touchMove", x + 60)
        touch("touchEnd")
        browser.wait_for("!document.getElementById('scrolled').hidden", 5, "a swipe dragging the curve back")
        check(True, "fingers zoom and drag the curve")
        key(browser, "End", "End")
        browser.wait_for("document.getElementById('scrolled').hidden", 5, "End back to the newest after a swipe")
        browser.send("Emulation.setTouchEmulationEnabled", {"enabled": False})
        browser.send("Emulation.clearDeviceMetricsOverride")

        events = browser.drain_events()
        errors = console_errors(events)
        check(not errors, "no error on the console while served: %s" % errors)
        elsewhere = {e["params"]["request"]["url"] for e in events if e.get("method") == "Network.requestWillBeSent"
                     and not e["params"]["request"]["url"].startswith((stack.url(), "data:", "about:"))}
        check(not elsewhere, "nothing asked of another host: %s" % sorted(elsewhere))

        # Stale: the logger stops (as a stalled machine would) and the pushes with it.
        stack.daemon.send_signal(signal.SIGSTOP)
        browser.wait_for(body("state") + " === 'stale'", 15, "the stale state")
        check("nieaktualny" in browser.evaluate(text("state")), "stale said in words")
        stack.daemon.send_signal(signal.SIGCONT)
        browser.wait_for(body("state") + " === 'live'", 15, "live again after the logger went on")
        # The server itself stalls with the stream held open: only the page can tell.
        stack.web.send_signal(signal.SIGSTOP)
        try:
            browser.wait_for(body("state") + " === 'stale'", 15, "stale judged by the page while the server stalls")
        finally:
            stack.web.send_signal(signal.SIGCONT)
        browser.wait_for(body("state") + " === 'live'", 15, "live again after the server went on")

        # Gone: the instrument goes; a new one (another pressure) comes back by itself.
        stack.stop(stack.sim)
        browser.wait_for(body("state") + " === 'gone'", 20, "the gone state")
        check("Brak przyrządu" in browser.evaluate(text("state")), "gone said in words")
        stack.start_sim("--pressure", "9876")
        browser.wait_for(body("state") + " === 'live' && %s.startsWith('987,6')" % text("number"), 30,
                         "the new instrument's 987,6 hPa live")
        check(True, "the value follows the simulator to 987,6 hPa")

        errors = console_errors(browser.drain_events())
        check(not errors, "no error on the console through stale and gone: %s" % errors)

        # Lost: the server ends; the page says so, and finds it again when it is back.
        stack.stop(stack.web)
        browser.wait_for(body("state") + " === 'lost'", 15, "the lost state")
        check("serwerem" in browser.evaluate(text("state")), "the lost server said in words")
        # The stream failing again and again, the page falls back to asking at the pace.
        browser.wait_for(body("mode") + " === 'poll'", 20, "the page polling once the stream kept failing")
        stack.start_web()
        browser.wait_for(body("state") + " === 'live'", 30, "live again once the server is back")
        sequence = int(browser.evaluate(body("sequence")))
        browser.wait_for("Number(%s) > %d" % (body("sequence"), sequence), 10, "readings polled from the server back")
        # The refused connections while it was away are the browser's own network entries.
        errors = [e for e in console_errors(browser.drain_events()) if not e.startswith("log (network)")]
        check(not errors, "no error on the console but the refused connections: %s" % errors)
    except (BrowserError, RuntimeError) as e:
        failures.append(str(e))
        print("FAIL:", e, flush=True)
        for name in ("vt310-web", "vt310d", "sim"):
            print("--- %s:\n%s" % (name, stack.log(name)))
    finally:
        if browser:
            browser.close()
        stack.close()
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--web", required=True)
    parser.add_argument("--daemon", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--chromium", default=shutil.which("chromium") or "/usr/bin/chromium")
    parser.add_argument("--screenshots")
    args = parser.parse_args()
    started = time.monotonic()
    code = run(args)
    print("%.1f s" % (time.monotonic() - started))
    sys.exit(code)


if __name__ == "__main__":
    main()
