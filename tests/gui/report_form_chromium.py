#!/usr/bin/env python3
"""Submits the case form of a saved link report page from headless Chromium, as a person would.

Chromium loads the page from disk, the title field is clicked and the title typed, a screenshot
shows the filled form, and a click on "Pobierz raport PDF" posts the form to the report server
the page names. The PDF that server answers with is downloaded under the name it gives.
Chromium is driven over its DevTools protocol on a pipe (fds 3 and 4), which needs nothing
beyond Chromium itself and the standard library.

Usage: report_form_chromium.py PAGE TITLE DOWNLOAD_FOLDER SCREENSHOT
Prints the downloaded file's path; any failure ends with status 1 and the reason on stderr.
"""
import base64
import fcntl
import json
import os
import pathlib
import select
import shutil
import subprocess
import sys
import tempfile
import time

TIMEOUT_SECONDS = 60


class Failure(Exception):
    pass


class Chromium:
    def __init__(self, profile):
        program = shutil.which("chromium")
        if program is None:
            raise Failure("chromium is not installed")
        to_chromium_read, self.to_chromium = os.pipe()
        self.from_chromium, from_chromium_write = os.pipe()

        def protocol_fds():  # Chromium reads commands on fd 3 and writes answers on fd 4
            # Moved out of the way first: a pipe end may already sit on 3 or 4.
            ends = [fcntl.fcntl(fd, fcntl.F_DUPFD, 10) for fd in (to_chromium_read, from_chromium_write)]
            for number, end in zip((3, 4), ends):
                os.dup2(end, number)

        self.process = subprocess.Popen(
            [program, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--remote-debugging-pipe", f"--user-data-dir={profile}", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            close_fds=False, preexec_fn=protocol_fds)
        os.close(to_chromium_read)
        os.close(from_chromium_write)
        self.buffer = b""
        self.events = []
        self.last_id = 0

    def call(self, method, params=None, session=None):
        self.last_id += 1
        message = {"id": self.last_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_chromium, json.dumps(message).encode() + b"\0")
        while True:
            answer = self.receive()
            if answer.get("id") != self.last_id:
                self.events.append(answer)
            elif "error" in answer:
                raise Failure(f"{method}: {answer['error'].get('message')}")
            else:
                return answer["result"]

    def receive(self, deadline=None, waiting_for="an answer"):
        deadline = deadline or time.monotonic() + TIMEOUT_SECONDS
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.from_chromium], [], [], left)[0]:
                raise Failure(f"no {waiting_for} from Chromium within {TIMEOUT_SECONDS} s")
            chunk = os.read(self.from_chromium, 1 << 16)
            if not chunk:
                raise Failure("Chromium ended")
            self.buffer += chunk
        message, _, self.buffer = self.buffer.partition(b"\0")
        return json.loads(message)

    def event(self, method, wanted=lambda params: True):
        """The first event of that method whose parameters pass `wanted`, seen or still to come."""
        deadline = time.monotonic() + TIMEOUT_SECONDS
        while True:
            for event in self.events:
                if event.get("method") == method and wanted(event["params"]):
                    self.events.remove(event)
                    return event["params"]
            self.events.append(self.receive(deadline, method))

    def close(self):
        try:
            self.call("Browser.close")
        except (Failure, OSError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def centre_of(browser, session, selector):
    """Scrolls the element into view and gives its centre in the viewport."""
    script = (f"(() => {{ const e = document.querySelector({json.dumps(selector)}); if (!e) return null;"
              " e.scrollIntoView({block: 'center'}); const r = e.getBoundingClientRect();"
              " return [r.x + r.width / 2, r.y + r.height / 2]; })()")
    point = evaluate(browser, session, script)
    if point is None:
        raise Failure(f"the page has no {selector}")
    return point


def click(browser, session, selector):
    x, y = centre_of(browser, session, selector)
    for kind in ("mousePressed", "mouseReleased"):
        browser.call("Input.dispatchMouseEvent",
                     {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1}, session)


def attach(browser, target):
    return browser.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]


def evaluate(browser, session, expression):
    return browser.call("Runtime.evaluate", {"expression": expression, "returnByValue": True}, session)["result"].get("value")


def answer_shown(browser, form_target):
    """The text of the tab the form opened: the server's answer when it was no download."""
    targets = browser.call("Target.getTargets")["targetInfos"]
    opened = [t["targetId"] for t in targets if t["type"] == "page" and t["targetId"] != form_target]
    if not opened:
        return "(no tab opened)"
    return evaluate(browser, attach(browser, opened[-1]), "document.body ? document.body.innerText : ''")


def submit_case_form(browser, page, title, downloads, screenshot):
    browser.call("Browser.setDownloadBehavior",
                 {"behavior": "allow", "downloadPath": str(downloads), "eventsEnabled": True})
    target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
    session = attach(browser, target)
    browser.call("Page.enable", session=session)
    browser.call("Emulation.setDeviceMetricsOverride",
                 {"width": 1280, "height": 1000, "deviceScaleFactor": 1, "mobile": False}, session)
    browser.call("Page.navigate", {"url": page.as_uri()}, session)
    browser.event("Page.loadEventFired")
    click(browser, session, 'input[name="title"]')
    browser.call("Input.insertText", {"text": title}, session)
    typed = evaluate(browser, session, "document.activeElement.value")
    if typed != title:
        raise Failure(f"the title field holds {typed!r}")
    shot = browser.call("Page.captureScreenshot", {"format": "png"}, session)
    pathlib.Path(screenshot).write_bytes(base64.b64decode(shot["data"]))
    click(browser, session, 'button[name="action"][value="pdf"]')
    try:
        begun = browser.event("Browser.downloadWillBegin")
    except Failure as failure:
        raise Failure(f"{failure}; the answer reads: {answer_shown(browser, target)}") from None
    ended = browser.event("Browser.downloadProgress",
                          lambda p: p["guid"] == begun["guid"] and p["state"] in ("completed", "canceled"))
    if ended["state"] != "completed":
        raise Failure("the download was cancelled")
    return downloads / begun["suggestedFilename"]


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    page, title, downloads, screenshot = sys.argv[1:]
    with tempfile.TemporaryDirectory() as profile:
        browser = None
        try:
            browser = Chromium(profile)
            print(submit_case_form(browser, pathlib.Path(page).resolve(), title, pathlib.Path(downloads).resolve(),
                                   screenshot))
        except (Failure, OSError) as failure:
            sys.exit(f"report form in Chromium: {failure}")
        finally:
            if browser:
                browser.close()


if __name__ == "__main__":
    main()
