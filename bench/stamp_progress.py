#!/usr/bin/env python3
"""Runs a command with its standard output piped to this script, which starts
it, so that every time is taken from the same start; copies the output to LOG
and prints the seconds from the first 0% progress mark to the last 100% mark
(percent or bar display): the time of a probe loop or of the LD rows. The
output is read in large chunks and only the marks are searched, so that a
loop that prints much text is not slowed by its reader.
With WALL_FILE set, the command's wall seconds (start to exit, to the
millisecond) are written to that file; with MARKS_FILE set, the seconds from
the start to the first 0% mark and to the last 100% mark.
Usage: stamp_progress.py LOG COMMAND [ARGS...]; exits with the command's status."""
import os
import re
import subprocess
import sys
import time

# A mark: "  5%\r" (percent) or "] 5 %\r" (bar); the lookbehind keeps the
# "\r" of one mark for the next.
MARK = re.compile(rb"(?:(?<=[\s\]])|^)(\d+) ?%\r")


def main():
    log, command = sys.argv[1], sys.argv[2:]
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.PIPE)
    first = last = None
    carry = b""
    with open(log, "wb") as out:
        while True:
            chunk = os.read(child.stdout.fileno(), 1 << 20)
            if not chunk:
                break
            now = time.monotonic() - start
            out.write(chunk)
            for m in MARK.finditer(carry + chunk):
                if m.end() <= len(carry):
                    continue  # seen with the previous chunk
                if first is None and m.group(1) == b"0":
                    first = now
                if m.group(1) == b"100":
                    last = now
            carry = chunk[-16:]
    status = child.wait()
    wall = time.monotonic() - start
    if os.environ.get("WALL_FILE"):
        with open(os.environ["WALL_FILE"], "w") as f:
            f.write("%.4f\n" % wall)
    if os.environ.get("MARKS_FILE"):
        with open(os.environ["MARKS_FILE"], "w") as f:
            f.write("%.4f %.4f\n" % (first or 0, last or 0))
    print("%.3f" % (last - first if first is not None and last is not None else 0))
    sys.exit(status)


main()
