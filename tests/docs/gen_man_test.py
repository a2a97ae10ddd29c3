#!/usr/bin/env python3
"""The table-to-man conversion of scripts/gen-man.py on the cases that scdoc or roff would
misread, and the tidying of scdoc's roff.

    gen_man_test.py GEN_MAN_PY [SCDOC]

Without SCDOC (or mandoc) the cases through the whole pipeline are skipped."""

import gzip
import importlib.machinery
import os
import re
import shutil
import subprocess
import sys
import tempfile
import types

# The generator is a script, not a package: load it from its path as a module.
loader = importlib.machinery.SourceFileLoader("gen_man", sys.argv[1])
gen = types.ModuleType(loader.name)
loader.exec_module(gen)
Z = gen.ZERO_WIDTH
failures = []


def check(label, got, want):
    if got != want:
        failures.append(f"{label}:\n  got  {got!r}\n  want {want!r}")


# Markdown cell -> scdoc.
INLINE_CASES = [
    ("escaped pipe", r"`--result-change warn\|crit`, or warn\|crit", "*--result-change warn|crit*, or warn|crit"),
    ("code with * and _", "`rowprobe_*_*.csv`", r"*rowprobe\_\*\_\*.csv*"),
    ("_ and * inside words", "snake_case a*b", r"snake\_case a\*b"),
    ("link", "see [Client options](#client-options-tls-and-time-outs)", "see Client options"),
    ("link around code", "[`ssl-ca`](#x) file", "*ssl-ca* file"),
    ("backslash", r"C:\dir", r"C:\\dir"),
    ("bold", "**Paths** first", "*Paths* first"),
    ("leading dot", ".pem files", Z + ".pem files"),
    ("leading quote", "'quoted", Z + "'quoted"),
    ("dot later", "a .pem file", "a .pem file"),
]
for label, md, want in INLINE_CASES:
    check(f"inline: {label}", gen.inline(md), want)

README = """text
<!-- table: two -->
| key | meaning |
|---|---|
| `a`, `b` | first \\| second |
| `.c` | .d starts with a dot |

<!-- end table -->
<!-- table: three -->
| option | values | meaning |
|:--|--|--:|
| `x` | `1`, `2` | what x does |
<!-- end table -->
"""
tables = gen.read_tables(README)
check("table rows", tables["two"][1], [["`a`, `b`", "first \\| second"], ["`.c`", ".d starts with a dot"]])
check("three columns", gen.definition_list(*tables["three"]), "*x*\n\tValues: *1*, *2*++\nwhat x does")

for label, text in [
    ("unterminated", "<!-- table: t -->\n| a | b |\n|---|---|\n| 1 | 2 |\n"),
    ("no rule", "<!-- table: t -->\n| a | b |\n| 1 | 2 |\n<!-- end table -->\n"),
    ("short row", "<!-- table: t -->\n| a | b |\n|---|---|\n| 1 |\n<!-- end table -->\n"),
    ("twice", "<!-- table: t -->\n| a |\n|---|\n| 1 |\n<!-- end table -->\n" * 2),
]:
    try:
        gen.read_tables(text)
        failures.append(f"read_tables accepted a table: {label}")
    except gen.ManError:
        pass
try:
    gen.expand("@TABLE missing@\n", tables, "1")
    failures.append("expand accepted an unknown table")
except gen.ManError:
    pass

# Roff tidying.
long_line = "word " * 30 + ".dot"
for piece in gen.wrap(long_line):
    if len(piece.encode()) > gen.MAX_LINE or piece.startswith((".", "'")):
        failures.append(f"wrap left {piece!r}")
check("wrap keeps the words", " ".join(gen.wrap(long_line)).replace("\\&", ""), long_line)
check(
    "paragraph macros",
    gen.tidy_roff('.TH "X" "1"\n.P\n.SH NAME\n.P\nx - y\n.P\n.SH A\n.P\n\\fBt\\fR\n.RS 4\nu\n.P\n.RE\nv'),
    '.TH "X" "1"\n.nh\n.SH NAME\nx \\- y\n.SH A\n\\fBt\\fR\n.RS 4\nu\n.RE\n.P\nv',
)
check("non-ASCII", gen.tidy_roff("850\u00b5s"), "850\\[u00B5]s")


def render(scdoc, template, date):
    """The page through gen-man.py and mandoc, as plain text."""
    with tempfile.TemporaryDirectory() as tmp:
        paths = {n: os.path.join(tmp, n) for n in ("README.md", "x.1.scd.in", "x.1")}
        open(paths["README.md"], "w").write(README)
        open(paths["x.1.scd.in"], "w").write(template)
        done = subprocess.run(
            [sys.executable, sys.argv[1], "--tables", paths["README.md"], "--version", "9.8",
             "--date", date, "--scdoc", scdoc, paths["x.1.scd.in"], paths["x.1"]],
            capture_output=True, text=True, timeout=30)
        if done.returncode != 0:
            failures.append(f"gen-man.py failed: {done.stderr}")
            return "", ""
        roff = open(paths["x.1"]).read()
        text = subprocess.run(["mandoc", "-T", "ascii", "-O", "width=100", paths["x.1"]],
                              capture_output=True, text=True, timeout=30).stdout
        return roff, re.sub(".\b", "", text)


scdoc = sys.argv[2] if len(sys.argv) > 2 else None
if scdoc and shutil.which(scdoc) and shutil.which("mandoc"):
    roff, text = render(scdoc, "X(1) \"x @VERSION@\"\n\n# NAME\n\nx - y\n\n# KEYS\n\n@TABLE two@\n", "2001-02-03")
    check("date from --date", re.search(r'^\.TH "X" "1" "([^"]*)"', roff, re.M).group(1), "2001-02-03")
    for want in ["a, b", "first | second", ".c", ".d starts with a dot", "x 9.8"]:
        if want not in text:
            failures.append(f"rendered page lacks {want!r}:\n{text}")
    skipped = False
else:
    skipped = True

for f in failures:
    print(f)
if failures:
    sys.exit(1)
if skipped:
    print("skipped: the cases through scdoc and mandoc (not installed)")
    sys.exit(77)
