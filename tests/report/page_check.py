#!/usr/bin/env python3
"""Opens an HTML page in headless Chromium over the DevTools protocol (a pipe, no port),
takes a full-page screenshot and reports what a person would notice and what a mail
client would object to: script errors, console errors, and any network request.

  page_check.py --chromium BIN --page FILE --screenshot OUT.png [--figures OUT.json] [--control FILE]

Exit 0 when the page loaded with no script error, no error message and no request other
than the page itself; 1 otherwise, with one line per finding on stderr.
"""
import argparse
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import base64


class Browser:
    def __init__(self, binary, profile):
        # Chromium reads commands from fd 3 and writes answers to fd 4 (the child keeps
        # exactly those two, set up by wire()).
        to_browser_r, self._to_browser = os.pipe()
        self._from_browser, from_browser_w = os.pipe()

        def wire():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        args = [binary, "--headless", "--remote-debugging-pipe", "--user-data-dir=" + profile,
                "--no-first-run", "--no-default-browser-check", "--disable-gpu", "--hide-scrollbars",
                "--mute-audio", "--disable-extensions", "--disable-sync", "--disable-default-apps",
                "--disable-background-networking", "--disable-component-update", "--disable-domain-reliability",
                "--disable-client-side-phishing-detection", "--metrics-recording-only", "--no-pings",
                "--disable-features=Translate,MediaRouter,OptimizationHints,AutofillServerCommunication",
                "--window-size=1280,900", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        self.process = subprocess.Popen(args, pass_fds=(3, 4), preexec_fn=wire,
                                        stdout=subprocess.DEVNULL, stderr=open(os.environ.get("PAGE_CHECK_LOG", os.devnull), "w"))
        os.close(to_browser_r)
        os.close(from_browser_w)
        self._buffer = b""
        self._next = 0
        self.events = []

    def _read_message(self, deadline):
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no answer from chromium")
            ready, _, _ = select.select([self._from_browser], [], [], left)
            if ready:
                chunk = os.read(self._from_browser, 1 << 20)
                if not chunk:
                    raise EOFError("chromium closed the pipe")
                self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=None, timeout=30):
        self._next += 1
        request = {"id": self._next, "method": method, "params": params or {}}
        if session:
            request["sessionId"] = session
        os.write(self._to_browser, json.dumps(request).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            message = self._read_message(deadline)
            if message.get("id") == self._next:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})
            self.events.append(message)

    def wait_for(self, method, timeout=30):
        deadline = time.monotonic() + timeout
        for event in self.events:
            if event.get("method") == method:
                return event
        while True:
            message = self._read_message(deadline)
            self.events.append(message)
            if message.get("method") == method:
                return message

    def drain(self, seconds):
        deadline = time.monotonic() + seconds
        try:
            while True:
                self.events.append(self._read_message(deadline))
        except TimeoutError:
            pass

    def close(self):
        try:
            self.call("Browser.close", timeout=5)
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


FIGURES_JS = ("JSON.stringify(Object.fromEntries(Array.from(document.querySelectorAll('[data-figure]'))"
              ".map(e => [e.dataset.figure, e.innerText.trim()])))")


def open_page(browser, session, page):
    """Loads `page` in the session's tab; the findings while it loaded."""
    url = "file://" + os.path.abspath(page)
    browser.events.clear()
    browser.call("Page.navigate", {"url": url}, session=session)
    browser.wait_for("Page.loadEventFired")
    # A page with nothing to load is done at its load event; a short quiet spell
    # catches anything it would still start.
    browser.drain(0.3)
    findings = []
    for event in browser.events:
        if event.get("sessionId") not in (None, session):
            continue
        method, params = event.get("method"), event.get("params", {})
        if method == "Network.requestWillBeSent":
            request_url = params["request"]["url"]
            if request_url != url:
                findings.append("network request: " + request_url)
        elif method == "Runtime.exceptionThrown":
            findings.append("script error: " + params["exceptionDetails"].get("text", "?"))
        elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
            findings.append("console error: " + json.dumps(params.get("args", []))[:200])
        elif method == "Log.entryAdded" and params["entry"].get("level") == "error":
            findings.append("error message: " + params["entry"].get("text", "?")[:200])
    return findings


def check(binary, page, screenshot, figures_out, control):
    profile = tempfile.mkdtemp(prefix="page-check-")
    browser = Browser(binary, profile)
    findings = []
    try:
        targets = browser.call("Target.getTargets")["targetInfos"]
        target = next(t["targetId"] for t in targets if t["type"] == "page")
        session = browser.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Network", "Runtime", "Log"):
            browser.call(domain + ".enable", session=session)
        if control:
            # A page known to make a request and to throw: proves the checks can see both.
            seen = open_page(browser, session, control)
            for kind in ("network request", "script error"):
                if not any(f.startswith(kind) for f in seen):
                    findings.append(f"the control page's {kind} went unseen: the check is blind")
        findings += open_page(browser, session, page)
        shown = json.loads(browser.call("Runtime.evaluate", {"expression": FIGURES_JS, "returnByValue": True},
                                        session=session)["result"]["value"])
        if figures_out:
            with open(figures_out, "w") as f:
                json.dump(shown, f, ensure_ascii=False, indent=1)
        size = browser.call("Page.getLayoutMetrics", session=session)["cssContentSize"]
        shot = browser.call("Page.captureScreenshot",
                            {"format": "png", "captureBeyondViewport": True,
                             "clip": {"x": 0, "y": 0, "width": 1280, "height": size["height"], "scale": 1}},
                            session=session)
        with open(screenshot, "wb") as f:
            f.write(base64.b64decode(shot["data"]))
    finally:
        browser.close()
        shutil.rmtree(profile, ignore_errors=True)
    return findings


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--chromium", default="chromium")
    parser.add_argument("--page", required=True)
    parser.add_argument("--screenshot", required=True)
    parser.add_argument("--figures", help="write the page's data-figure texts, as shown, to this JSON file")
    parser.add_argument("--control", help="a page that makes a request and throws, opened first")
    a = parser.parse_args()
    findings = check(a.chromium, a.page, a.screenshot, a.figures, a.control)
    for f in findings:
        print("page_check: " + f, file=sys.stderr)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
