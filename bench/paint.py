#!/usr/bin/env python3
"""Paints pages in headless Chromium, side by side, and says how long each took.

paint.py ROUNDS PAGE...

Each round starts a fresh browser per page, in turn, and drives it over its debugging pipe: it
opens the page and waits for its first contentful paint, then for its load. Per page, medians:
- start to paint: from starting the browser to the page's first paint, what a reader waits for;
- navigation to paint, and to load, by the browser's own clock;
- whether the page's summary (#summary) was there at the first paint.
The first page is the reference: the others' start-to-paint is also given as a ratio to it.
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# The browser alone: no network, no profile of a user's, nothing it would fetch or update.
FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--disable-default-apps", "--disable-extensions",
    "--hide-scrollbars", "--window-size=1280,900", "--remote-debugging-pipe",
]


class Browser:
    """A headless Chromium driven over --remote-debugging-pipe: NUL-ended JSON on fds 3 and 4."""

    def __init__(self, browser, profile):
        to_read, self._to = os.pipe()
        self._from, from_write = os.pipe()

        def descriptors():
            os.dup2(to_read, 3)
            os.dup2(from_write, 4)

        self.process = subprocess.Popen([browser, *FLAGS, "--user-data-dir=" + profile, "about:blank"],
                                        pass_fds=(3, 4), preexec_fn=descriptors,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_read)
        os.close(from_write)
        self._pending = b""
        self._id = 0

    def message(self):
        while b"\0" not in self._pending:
            chunk = os.read(self._from, 1 << 16)
            if not chunk:
                raise SystemExit("the browser closed its pipe")
            self._pending += chunk
        text, self._pending = self._pending.split(b"\0", 1)
        return json.loads(text)

    def send(self, method, params=None, session=None, wait=True):
        self._id += 1
        request = {"id": self._id, "method": method, "params": params or {}}
        if session:
            request["sessionId"] = session
        os.write(self._to, json.dumps(request).encode() + b"\0")
        while wait:
            reply = self.message()
            if reply.get("id") == self._id:
                return reply.get("result", {})
        return None

    def close(self):
        self.send("Browser.close", wait=False)
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
        os.close(self._to)
        os.close(self._from)


def paint_once(browser, work, page):
    started = time.monotonic()
    chrome = Browser(browser, tempfile.mkdtemp(dir=work))
    target = chrome.send("Target.createTarget", {"url": "about:blank"})["targetId"]
    session = chrome.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
    chrome.send("Page.enable", session=session)
    chrome.send("Page.setLifecycleEventsEnabled", {"enabled": True}, session=session)
    chrome.send("Page.navigate", {"url": "file://" + os.path.abspath(page)}, session=session, wait=False)
    navigated = painted = loaded = None
    wall_painted = None
    summary = False
    # A small page can load before its first paint: both are waited for.
    while loaded is None or painted is None:
        event = chrome.message()
        if event.get("method") != "Page.lifecycleEvent":
            continue
        name, at = event["params"]["name"], event["params"]["timestamp"]
        if name == "init":
            navigated = at
        elif name == "firstContentfulPaint" and navigated is not None and painted is None:
            painted, wall_painted = at, time.monotonic()
            found = chrome.send("Runtime.evaluate", {"expression": "document.getElementById('summary') !== null"},
                                session=session)
            summary = found.get("result", {}).get("value", False)
        elif name == "load" and navigated is not None and at > navigated:
            loaded = at
    chrome.close()
    return (wall_painted - started) * 1000, (painted - navigated) * 1000, (loaded - navigated) * 1000, summary


def main():
    rounds, pages = int(sys.argv[1]), sys.argv[2:]
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if browser is None:
        raise SystemExit("no Chromium here")
    figures = {page: [] for page in pages}
    with tempfile.TemporaryDirectory() as work:
        for _ in range(rounds):
            for page in pages:
                figures[page].append(paint_once(browser, work, page))
    print("%-34s %10s %8s %12s %12s %10s %9s" % ("page", "MB", "start to", "navigation", "navigation",
                                              "ratio", "summary"))
    print("%-34s %10s %8s %12s %12s %10s %9s" % ("", "", "paint ms", "to paint ms", "to load ms", "", "painted"))
    reference = None
    for page in pages:
        columns = list(zip(*figures[page]))
        start = statistics.median(columns[0])
        reference = reference or start
        print("%-34s %10.1f %8.0f %12.1f %12.1f %10.2f %9s" % (
            os.path.basename(page), os.path.getsize(page) / 1e6, start, statistics.median(columns[1]),
            statistics.median(columns[2]), start / reference, "yes" if all(columns[3]) else "no"))


if __name__ == "__main__":
    main()
