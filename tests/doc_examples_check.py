#!/usr/bin/env python3
"""doc_examples_check.py BINARY SOURCE_DIR: runs every example of README.md and the manual page
that shows a command's output, and holds the output to what the page shows, byte for byte.

An example is a block whose first line is "$ agent-report ...": each "$ " line is a command
(with the lines after it that bash needs to finish it, a pipe or a quote left open), and the
lines up to the next command are what it prints on standard output. Where a page shortens the
output, a line that is only "..." stands for any lines, and "..." inside a line for any text;
the manual page wraps a long line, the rest indented by four spaces. Commands run in the source
directory with TZ=UTC, the built binary first on the PATH, and SOURCE_DATE_EPOCH at the start
of 2027, the year after the sample's December, so that its times keep the year the pages show. An example over files the
repository does not hold (a bundle, a directory of logs) is passed over."""

import os
import re
import subprocess
import sys

binary, source = sys.argv[1], sys.argv[2]
# Files the examples name that stand for the reader's own.
NOT_HERE = ("logs/", "bundle.tar", "/var/log/")


def readme_blocks(text):
    blocks, block = [], None
    for line in text.split("\n"):
        if line.startswith("```"):
            if block is None:
                block = []
            else:
                blocks.append(block)
                block = None
        elif block is not None:
            block.append(line)
    return blocks


def roff_text(line):
    for escape, plain in (("\\-", "-"), ("\\(aq", "'"), ("\\(dq", '"'), ("\\&", ""), ("\\e", "\\")):
        line = line.replace(escape, plain)
    return line


def manual_blocks(text):
    blocks, block = [], None
    for line in text.split("\n"):
        if line == ".EX":
            block = []
        elif line == ".EE":
            blocks.append(block)
            block = None
        elif block is not None:
            block.append(roff_text(line))
    return blocks


def complete(command):
    return subprocess.run(["bash", "-n", "-c", command], capture_output=True).returncode == 0


def examples(block, wrapped):
    """(command, shown output lines) for each command of a block that starts with one."""
    found = []
    at = 0
    while at < len(block):
        if not block[at].startswith("$ "):
            at += 1
            continue
        command = block[at][2:]
        at += 1
        while not complete(command) and at < len(block):
            command += "\n" + block[at]
            at += 1
        shown = []
        while at < len(block) and not block[at].startswith("$ "):
            if wrapped and block[at].startswith("    ") and shown:
                shown[-1] += " " + block[at].strip()
            else:
                shown.append(block[at])
            at += 1
        found.append((command, shown))
    return found


def matches(shown, out):
    """Whether `out` is what `shown` shows, its "..." standing for any lines or any text."""
    if not out.endswith("\n") and out:
        return False
    lines = out.split("\n")[:-1] if out else []
    line_patterns = [None if line == "..." else
                     re.compile("[^\n]*?".join(re.escape(piece) for piece in line.split("...")))
                     for line in shown]
    # reachable[j]: the page's lines so far can stand for the first j lines of the output.
    reachable = [True] + [False] * len(lines)
    for pattern in line_patterns:
        after = [False] * (len(lines) + 1)
        for j in range(len(lines) + 1):
            if not reachable[j]:
                continue
            if pattern is None:
                for k in range(j, len(lines) + 1):
                    after[k] = True
                break
            if j < len(lines) and pattern.fullmatch(lines[j]):
                after[j + 1] = True
        reachable = after
    return reachable[len(lines)]


environment = dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8", SOURCE_DATE_EPOCH="1798761600",
                   PATH=os.path.dirname(os.path.abspath(binary)) + os.pathsep + os.environ["PATH"])
pages = [("README.md", readme_blocks, False), ("man/agent-report.1.in", manual_blocks, True)]
checked = failed = 0
for page, blocks_of, wrapped in pages:
    with open(os.path.join(source, page), encoding="utf-8") as text:
        blocks = blocks_of(text.read())
    for block in blocks:
        if not block or not block[0].startswith("$ agent-report"):
            continue
        for command, shown in examples(block, wrapped):
            if any(name in command for name in NOT_HERE):
                continue
            checked += 1
            out = subprocess.run(["bash", "-c", command], cwd=source, env=environment, stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=60).stdout.decode("utf-8", "replace")
            if not matches(shown, out):
                failed += 1
                print(f"{page}: the output of\n  $ {command}\nis not what the page shows:\n{out}"
                      f"--- the page shows:\n" + "\n".join(shown) + "\n")
print(f"{checked} examples run, {failed} differ")
sys.exit(1 if failed or checked < 10 else 0)
