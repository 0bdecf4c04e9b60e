#!/usr/bin/env python3
"""Opens pages that agent-report --html writes in a real browser, headless Chromium, and checks
what a reader sees there: no console message, a section for every record line, each heatmap
cell coloured as the style sheet's scale says for its number, that scale growing lighter level
by level, failure strips with the newest window on the right, failures on the clock in time
order within their bars, every link within the page leading somewhere, and nothing wider than a
phone's screen.

browser_check.py TOOL SAMPLE               the checks (status 77: no Chromium here, outside CI)
browser_check.py TOOL SAMPLE --screenshot PNG   also a screenshot of SAMPLE's page, for the docs
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

# A level's rule in the page's style sheet: .mL{background:#rrggbb;color:...}.
SCALE_RULE = re.compile(r"^\.m(\d+)\{background:(#[0-9a-f]{6});", re.M)


def scale_of(page):
    """The margin scale as the page's style sheet gives it, level 0 (-6 dB) to 15 (+39 dB)."""
    with open(page, encoding="utf-8") as text:
        rules = {int(level): colour for level, colour in SCALE_RULE.findall(text.read())}
    return [rules.get(level, "") for level in range(16)]


def lightness(hex_colour):
    """CIELAB L* of an sRGB colour."""
    linear = [c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
              for c in (int(hex_colour[i:i + 2], 16) / 255 for i in (1, 3, 5))]
    y = 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]
    return 116 * y ** (1 / 3) - 16 if y > 216 / 24389 else y * 24389 / 27

# The browser alone: no network, no profile of a user's, nothing it would fetch or update.
FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--disable-default-apps", "--disable-extensions", "--hide-scrollbars",
    "--allow-file-access-from-files", "--enable-logging=stderr", "--v=0",
]

# Loads the page twice, as a desktop window and as a phone, and reports what it finds as JSON
# in #result; the page itself is left as the tool wrote it.
HARNESS = """<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>check</title></head><body>
<iframe id="desktop" src="%(page)s" style="width:1280px;height:900px"></iframe>
<iframe id="phone" src="%(page)s" style="width:390px;height:700px;border:0"></iframe>
<pre id="result">pending</pre>
<script>
var loaded = 0;
function look() {
  var d = document.getElementById('desktop').contentDocument;
  var p = document.getElementById('phone').contentDocument;
  // Record sections out of view are neither laid out nor let to overflow: measured as if in view.
  [d, p].forEach(function (doc) {
    var shown = doc.createElement('style');
    shown.textContent = '.line{content-visibility:visible!important}';
    doc.head.appendChild(shown);
  });
  var found = {
    headings: Array.from(d.querySelectorAll('main .where')).map(function (h) { return h.textContent; }),
    cells: Array.from(d.querySelectorAll('main td[class^="m"]')).map(function (c) {
      return [c.className, c.textContent, getComputedStyle(c).backgroundColor];
    }),
    legend: Array.from(d.querySelectorAll('#legend .scale td')).map(function (c) {
      return [c.className, c.textContent, getComputedStyle(c).backgroundColor];
    }),
    strips: Array.from(d.querySelectorAll('svg.strip')).map(function (s) {
      return Array.from(s.querySelectorAll('rect.f')).map(function (r) {
        return [r.getBoundingClientRect().left - s.getBoundingClientRect().left,
                r.querySelector('title') ? r.querySelector('title').textContent : ''];
      });
    }),
    bars: Array.from(d.querySelectorAll('svg.bar')).map(function (s) {
      var box = s.getBoundingClientRect();
      return [box.width, Array.from(s.querySelectorAll('rect.f')).map(function (r) {
        var rect = r.getBoundingClientRect();
        return [rect.left - box.left, rect.right - box.left, r.querySelector('title').textContent];
      })];
    }),
    links: Array.from(d.querySelectorAll('a[href^="#"]')).map(function (a) {
      var id = a.getAttribute('href').slice(1);
      return [id, d.getElementById(id) !== null];
    }),
    charts: Array.from(d.querySelectorAll('figure svg')).map(function (s) {
      var box = s.getBoundingClientRect();
      return [Math.round(box.width), Math.round(box.height)];
    }),
    height: d.documentElement.scrollHeight,
    phone_width: p.documentElement.scrollWidth,
    // What must show on a phone without scrolling sideways, by its right edge.
    phone_needed: Array.from(p.querySelectorAll('#summary td.damage, #summary td.worst, svg.strip, svg.bar')).map(function (e) {
      return [e.tagName + '.' + e.getAttribute('class'), Math.round(e.getBoundingClientRect().right)];
    }),
    phone_view: p.documentElement.clientWidth,

    scripts: d.querySelectorAll('script').length,
  };
  document.getElementById('result').textContent = JSON.stringify(found);
}
['desktop', 'phone'].forEach(function (id) {
  document.getElementById(id).addEventListener('load', function () { if (++loaded == 2) look(); });
});
</script></body></html>
"""


def chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def run_browser(browser, work, *arguments):
    profile = tempfile.mkdtemp(dir=work)  # a fresh profile each time
    result = subprocess.run([browser, *FLAGS, "--user-data-dir=" + profile, *arguments],
                            capture_output=True, text=True, timeout=120)
    console = [line for line in result.stderr.splitlines() if ":CONSOLE" in line]
    return result.stdout, console


def look_at(browser, work, page):
    harness = os.path.join(work, "harness.html")
    with open(harness, "w", encoding="utf-8") as out:
        out.write(HARNESS % {"page": os.path.basename(page)})
    dom, console = run_browser(browser, work, "--dump-dom", "file://" + harness)
    match = re.search(r'<pre id="result">(.*?)</pre>', dom, re.S)
    if not match or match.group(1) == "pending":
        raise SystemExit("the page did not load in the browser:\n" + dom[-2000:])
    text = match.group(1).replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", '"').replace("&amp;", "&")
    return json.loads(text), console


def rgb(hex_colour):
    return "rgb(%d, %d, %d)" % tuple(int(hex_colour[i:i + 2], 16) for i in (1, 3, 5))


def level_of_db(text):
    db = int(text.strip().replace("+", "").replace("\u2212", "-"))
    if (db + 6) % 3 or not -6 <= db <= 39:
        raise ValueError(text)
    return (db + 6) // 3


def check(tool, sample, work, failures):
    browser = chromium()
    page = os.path.join(work, "page.html")
    with open(page, "wb") as out:
        subprocess.run([tool, "--dump", "--html", sample], stdout=out, check=False)
    text = subprocess.run([tool, "--dump", sample], capture_output=True, text=True).stdout
    locators = [line[:-1] for line in text.splitlines() if re.fullmatch(r".+:\d+:", line)]
    found, console = look_at(browser, work, page)
    scale = scale_of(page)

    def expect(condition, what):
        if not condition:
            failures.append(what)

    expect(not console, "console messages: %s" % console)
    expect(all(scale), "the style sheet lacks levels: %s" % scale)
    expect(all(scale) and all(lightness(a) < lightness(b) for a, b in zip(scale, scale[1:])),
           "the scale does not grow lighter level by level: %s" % scale)
    expect(found["scripts"] == 0, "the page runs a script")
    for locator in locators:
        expect(locator in found["headings"], "no section for %s" % locator)
    expect(len(found["cells"]) >= 12, "too few heatmap cells: %d" % len(found["cells"]))
    for class_name, cell_text, background in found["cells"] + found["legend"]:
        level = level_of_db(cell_text)
        expect(class_name.split()[0] == "m%d" % level, "cell %r has class %r" % (cell_text, class_name))
        expect(scale[level] and background == rgb(scale[level]), "cell %r is %s, not %s" % (cell_text, background, scale[level]))
    expect(len(found["legend"]) == 16, "the legend shows %d levels, not 16" % len(found["legend"]))
    # In the sample, entry 2 failed 0-45 and 90-135 minutes ago: the newest on the right.
    windows = [w for strip in found["strips"] for w in strip]
    newest = [x for x, title in windows if title.startswith("0-45 ")]
    older = [x for x, title in windows if title.startswith("90-135 ")]
    expect(newest and older and newest[0] > older[0], "the strip's newest window is not on the right: %s" % windows)
    # Failures on the clock: bars of one width; in the sample (UTC), entry 2 failed 07:45 to 08:30
    # and 09:15 to 10:00 on Dec 14, drawn left to right within its bar.
    expect(found["bars"] and len(set(round(width) for width, _ in found["bars"])) == 1,
           "the failure timeline's bars differ in width or are missing: %s" % found["bars"])
    for width, stretches in found["bars"]:
        for left, right, title in stretches:
            expect(0 <= left < right <= width + 0.5, "the stretch %s lies outside its bar" % title)
    stretches = [s for _, bar in found["bars"] for s in bar]
    early = [left for left, _, title in stretches if title == "Dec 14 07:45 to 08:30"]
    late = [left for left, _, title in stretches if title == "Dec 14 09:15 to 10:00"]
    expect(early and late and early[0] < late[0], "the timeline is not in time order: %s" % stretches)
    # The summary's rows link to their inputs' sections, and every link within the page resolves.
    expect(found["links"], "the page has no links to its inputs")
    for target, resolves in found["links"]:
        expect(resolves, "the link #%s leads nowhere" % target)
    # Every trend chart has one size, those of a last row too.
    sizes = set(tuple(size) for size in found["charts"])
    expect(found["charts"] and len(sizes) == 1, "the charts differ in size: %s" % sorted(sizes))
    expect(found["phone_view"] == 390, "the phone's screen is %d pixels wide, not 390" % found["phone_view"])
    expect(found["phone_width"] <= 390, "on a 390-pixel phone the page is %d pixels wide" % found["phone_width"])
    expect(found["phone_needed"], "nothing to look for on the phone")
    for what, right in found["phone_needed"]:
        expect(right <= 390, "on a 390-pixel phone %s ends at %d pixels" % (what, right))
    return found


def screenshot(tool, sample, work, png):
    browser = chromium()
    page = os.path.join(work, "page.html")
    with open(page, "wb") as out:
        subprocess.run([tool, "--dump", "--html", sample], stdout=out, check=False)
    found, _ = look_at(browser, work, page)
    height = min(max(found["height"], 600), 6000)
    run_browser(browser, work, "--screenshot=" + os.path.abspath(png), "--window-size=1280,%d" % height,
                "file://" + page)


def main():
    tool, sample = os.path.abspath(sys.argv[1]), sys.argv[2]  # the sample as given: the page names it so
    if chromium() is None:
        if os.environ.get("CI"):
            print("no Chromium, and CI wants the browser test")
            return 1
        print("no Chromium here: skipped")
        return 77
    with tempfile.TemporaryDirectory() as work:
        if len(sys.argv) > 4 and sys.argv[3] == "--screenshot":
            screenshot(tool, sample, work, sys.argv[4])
            return 0
        failures = []
        found = check(tool, sample, work, failures)
        for failure in failures:
            print("FAIL:", failure)
        print("%d sections, %d heatmap cells, %d strips, %d timeline bars checked" %
              (len(found["headings"]), len(found["cells"]), len(found["strips"]), len(found["bars"])))
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
