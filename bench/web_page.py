#!/usr/bin/env python3
"""The web page's load, 28 days shown: an archive of 28 days of minute rows (bench_web_archive),
vt310-web serving it on loopback, headless chromium opening the page on the 28-day span in a
fresh tab with its cache off, several times. Prints, per load and as a median: the time from
the navigation's start to the page's own "drawn" mark (the curve on the canvas), and the bytes
the view took: the bodies (page files and API answers, as sent, the push stream's so far
included) and all that came on the wire with the headers.

  bench/web_page.py [--build build] [--loads 7]

Needs vt310-web and bench_web_archive built in the build folder, and chromium."""
import argparse
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
sys.path.insert(0, os.path.join(HERE, "..", "tests", "web_page"))
from browser import Browser  # noqa: E402


def find(build, name):
    for root, _dirs, files in os.walk(build):
        if name in files and os.access(os.path.join(root, name), os.X_OK):
            return os.path.join(root, name)
    sys.exit("web_page.py: %s is not built in %s" % (name, build))


def load(browser, url):
    """One load in a fresh tab: (ms to drawn, body bytes, wire bytes, ms when the curve was
    asked for, ms its answer took)."""
    browser.open_page()
    browser.send("Network.setCacheDisabled", {"cacheDisabled": True})
    browser.drain_events()
    browser.send("Page.navigate", {"url": url})
    browser.wait_for("performance.getEntriesByName('drawn').length", 30, "the drawn mark")
    drawn = browser.evaluate("performance.getEntriesByName('drawn')[0].startTime")
    # What the view needed is in by now; a moment for the last events to reach the pipe.
    time.sleep(0.3)
    wire, finished, streaming = 0, set(), {}
    for event in browser.drain_events():
        method, params = event.get("method"), event.get("params", {})
        if method == "Network.dataReceived":
            streaming[params["requestId"]] = streaming.get(params["requestId"], 0) + params.get("encodedDataLength", 0)
        elif method == "Network.loadingFinished":
            finished.add(params["requestId"])
            wire += params["encodedDataLength"]
    # The push stream does not finish: what it sent so far counts.
    wire += sum(n for request, n in streaming.items() if request not in finished)
    bodies = browser.evaluate(
        "performance.getEntriesByType('navigation').concat(performance.getEntriesByType('resource'))"
        ".reduce((sum, e) => sum + e.encodedBodySize, 0)")
    asked, answered = browser.evaluate(
        "(e => [e.startTime, e.responseEnd])(performance.getEntriesByType('resource')"
        ".find(e => e.name.includes('/api/columns')))")
    return drawn, bodies, wire, asked, answered - asked


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--loads", type=int, default=7)
    parser.add_argument("--chromium", default=shutil.which("chromium") or "/usr/bin/chromium")
    args = parser.parse_args()
    web = find(args.build, "vt310-web")
    maker = find(args.build, "bench_web_archive")

    folder = tempfile.mkdtemp(prefix="vt310-web-bench-")
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(folder, "data"), XDG_RUNTIME_DIR=folder,
               VT310_DDE_DIR=os.path.join(folder, "dde"), VT310_REGISTRY=os.path.join(folder, "registry"))
    os.makedirs(env["VT310_DDE_DIR"])
    os.chmod(folder, 0o700)
    subprocess.run([maker, os.path.join(env["XDG_DATA_HOME"], "vt310", "archive.sqlite")], check=True)
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    server = subprocess.Popen([web, "--listen", "127.0.0.1:%d" % port], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    browser = None
    try:
        deadline = time.monotonic() + 15
        while True:
            try:
                urllib.request.urlopen("http://127.0.0.1:%d/api/reading" % port, timeout=2).read()
                break
            except OSError:
                if time.monotonic() > deadline or server.poll() is not None:
                    sys.exit("web_page.py: vt310-web did not answer")
                time.sleep(0.1)
        browser = Browser(args.chromium, 1100, 900)
        url = "http://127.0.0.1:%d/#28d" % port
        load(browser, url)  # the browser's own first start is not the page's
        figures = [load(browser, url) for _ in range(args.loads)]
        for drawn, bodies, wire, asked, answer in figures:
            print("  load: drawn at %.0f ms (the curve asked at %.0f ms, answered in %.0f ms), bodies %.1f KB, "
                  "on the wire %.1f KB" % (drawn, asked, answer, bodies / 1000, wire / 1000))
        print("web page, 28 days shown (%d loads on loopback): page load to drawn curve median %.0f ms "
              "(%.0f-%.0f; goal < 300 ms); bytes for the view median %.1f KB of bodies, %.1f KB on the wire "
              "(goal < 200 KB); the curve's answer median %.0f ms of it" % (
                  len(figures), statistics.median(f[0] for f in figures), min(f[0] for f in figures),
                  max(f[0] for f in figures), statistics.median(f[1] for f in figures) / 1000,
                  statistics.median(f[2] for f in figures) / 1000, statistics.median(f[4] for f in figures)))
    finally:
        if browser:
            browser.close()
        server.send_signal(signal.SIGTERM)
        server.wait(timeout=10)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
