#!/usr/bin/env python3
"""Each page given renders without a warning from man (groff) or mandoc, not even a style
note, and is gzipped without a name or time stamp, so a rebuild gives the same bytes.

    man_lint_test.py PAGE.gz...

Exits 77 (skipped) when man or mandoc is not installed."""

import gzip
import os
import shutil
import subprocess
import sys


def run(command):
    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80", MANPAGER="cat", PAGER="cat")
    return subprocess.run(command, capture_output=True, text=True, env=env, timeout=30)


def main():
    pages = sys.argv[1:]
    failures = []
    for page in pages:
        with open(page, "rb") as f:
            head = f.read(10)
        # RFC 1952: flags at byte 3 (FNAME is 0x08), modification time in bytes 4-7.
        if head[:2] != b"\x1f\x8b" or head[3] & 0x08 or head[4:8] != b"\0\0\0\0":
            failures.append(f"{page}: gzip header carries a name or a time stamp")
        gzip.decompress(open(page, "rb").read())

    missing = [tool for tool in ("man", "mandoc") if shutil.which(tool) is None]
    for page in pages:
        if "man" not in missing:
            done = run(["man", "--warnings", "-l", page])
            if done.returncode != 0 or done.stderr:
                failures.append(f"man --warnings -l {page}:\n{done.stderr}")
        if "mandoc" not in missing:
            done = run(["mandoc", "-T", "lint", page])
            if done.returncode != 0 or done.stdout or done.stderr:
                failures.append(f"mandoc -T lint {page}:\n{done.stdout}{done.stderr}")
    for failure in failures:
        print(failure)
    if failures:
        return 1
    if missing:
        print(f"skipped: {' and '.join(missing)} not installed (Debian packages man-db, mandoc)")
        return 77
    print(f"{len(pages)} pages clean")
    return 0


if __name__ == "__main__":
    sys.exit(main())
