#!/usr/bin/env python3
"""Builds a man page from its scdoc template and the reference's tables.

    gen-man.py --tables docs/reference.md --version 0.1 --date 2026-12-21 [--scdoc scdoc] TEMPLATE OUT

A line "@TABLE name@" in TEMPLATE becomes the table between
"<!-- table: name -->" and "<!-- end table -->", as a definition list; "@VERSION@" becomes
the version. The result goes through scdoc, dated from --date (never the build's clock), and
the roff is tidied so that man --warnings and mandoc -T lint find nothing: no empty
paragraph macros, text lines of at most 80 bytes, "\\-" for every hyphen, other than
ASCII as escapes. OUT.scd keeps
the scdoc text beside OUT.
"""

import argparse
import datetime
import os
import re
import subprocess
import sys

# Stands in for roff's "\&" through scdoc, which would otherwise drop or misplace a line's
# leading "." (a private-use code point, never in our text).
ZERO_WIDTH = "\ue000"
MAX_LINE = 80


class ManError(Exception):
    pass


def split_row(line):
    """The cells of one markdown table row; "\\|" is a pipe inside a cell."""
    text = line.strip()
    if not (text.startswith("|") and text.endswith("|")):
        raise ManError(f"not a table row: {line!r}")
    cells, cell, i = [], "", 1
    while i < len(text) - 1:
        if text.startswith("\\|", i):
            cell += "\\|"
            i += 2
            continue
        if text[i] == "|":
            cells.append(cell.strip())
            cell = ""
        else:
            cell += text[i]
        i += 1
    cells.append(cell.strip())
    return cells


def read_tables(readme):
    """Every marked table: name -> (header cells, rows of cells)."""
    tables = {}
    lines = readme.splitlines()
    i = 0
    while i < len(lines):
        m = re.fullmatch(r"\s*<!-- table: ([\w-]+) -->\s*", lines[i])
        if not m:
            i += 1
            continue
        name, body = m.group(1), []
        i += 1
        while i < len(lines) and lines[i].strip() != "<!-- end table -->":
            if lines[i].strip():
                body.append(lines[i])
            i += 1
        if i == len(lines):
            raise ManError(f"table {name}: no <!-- end table -->")
        if len(body) < 3 or not re.fullmatch(r"\|(\s*:?-+:?\s*\|)+", body[1].strip()):
            raise ManError(f"table {name}: expected a header, a rule and at least one row")
        if name in tables:
            raise ManError(f"table {name} is marked twice")
        header = split_row(body[0])
        rows = [split_row(r) for r in body[2:]]
        for r in rows:
            if len(r) != len(header):
                raise ManError(f"table {name}: row has {len(r)} cells, header {len(header)}")
        tables[name] = (header, rows)
        i += 1
    return tables


def escape_scdoc(text):
    return re.sub(r"([\\*_])", r"\\\1", text)


def inline(md):
    """One cell of markdown as scdoc: code in bold, links as their text, "\\|" as "|"."""
    out, i = "", 0
    while i < len(md):
        if md[i] == "`":
            end = md.find("`", i + 1)
            if end < 0:
                raise ManError(f"unclosed code span in {md!r}")
            # A table cell escapes its pipes inside code spans too.
            out += "*" + escape_scdoc(md[i + 1 : end].replace("\\|", "|")) + "*"
            i = end + 1
        elif md.startswith("**", i) and md.find("**", i + 2) > i + 2:
            end = md.find("**", i + 2)
            out += "*" + inline(md[i + 2 : end]).replace("*", "") + "*"
            i = end + 2
        elif md[i] == "[" and (m := re.match(r"\[([^\]]*)\]\(([^)]*)\)", md[i:])):
            out += inline(m.group(1))
            i += m.end()
        elif md.startswith("\\|", i):
            out += "|"
            i += 2
        else:
            out += escape_scdoc(md[i])
            i += 1
    # A body line of a definition list starts the line in scdoc and in roff.
    if out[:1] in (".", "'"):
        out = ZERO_WIDTH + out
    return out


def definition_list(header, rows):
    """Term in bold, text indented; a middle column comes first, under its heading."""
    items = []
    for row in rows:
        term, *middle, text = row
        if not term:
            raise ManError("a table row without a term")
        lines = []
        for head, cell in zip(header[1:-1], middle):
            if cell:
                lines.append(f"{head.capitalize()}: {inline(cell)}")
        if text:
            lines.append(inline(text))
        if not lines:
            raise ManError(f"row {term!r} has no text")
        # A line after a forced break stays in the indented block without its own tab.
        body = "\t" + "++\n".join(lines)
        items.append(inline(term) + "\n" + body)
    return "\n\n".join(items)


def expand(template, tables, version):
    def table(m):
        name = m.group(1)
        if name not in tables:
            raise ManError(f"no table {name} in the tables file")
        return definition_list(*tables[name])

    text = re.sub(r"^@TABLE ([\w-]+)@$", table, template, flags=re.M)
    return text.replace("@VERSION@", version)


def wrap(line):
    """Splits a filled text line at spaces into pieces of at most MAX_LINE bytes."""
    pieces, rest = [], line
    while len(rest.encode()) > MAX_LINE:
        cut = -1
        for m in re.finditer(r"(?<!\\) ", rest):
            if len(rest[: m.start()].encode()) > MAX_LINE:
                break
            cut = m.start()
        if cut <= 0:
            break
        pieces.append(rest[:cut])
        rest = rest[cut + 1 :]
        if rest[:1] in (".", "'"):
            rest = "\\&" + rest
    pieces.append(rest)
    return pieces


def tidy_roff(roff):
    lines = roff.split("\n")
    # scdoc opens every block with .P, also right after a heading, before the next one and
    # at the end of an indented block, where man and mandoc warn of an empty paragraph.
    kept = []
    for i, line in enumerate(lines):
        if line == ".P":
            prev = kept[-1] if kept else ""
            nxt = next((n for n in lines[i + 1 :] if n != ".P"), "")
            if not nxt or prev.startswith((".SH", ".SS", ".TH", ".P")):
                continue
            if nxt.startswith((".SH", ".SS", ".RE")):
                continue
        kept.append(line)
    out, fill = [], True
    for line in kept:
        if line.startswith(".TH"):
            # The title macro turns hyphenation back on; paths and option names
            # must not be split.
            out.append(line)
            out.append(".nh")
            continue
        if line.startswith(".nf"):
            fill = False
        elif line.startswith(".fi"):
            fill = True
        if not line.startswith((".", "\\h")):
            line = re.sub(r"(?<!\\)-", r"\\-", line)
        line = line.replace(ZERO_WIDTH, "\\&")
        # Spelled as escapes, as mandoc counts them: "µ" is "\[u00B5]".
        line = re.sub(r"[^\x00-\x7f]", lambda m: f"\\[u{ord(m.group()):04X}]", line)
        if fill and not line.startswith("."):
            out.extend(wrap(line))
        else:
            out.append(line)
    # scdoc ends a definition's text with .P before .RE; the paragraph goes after it.
    text = "\n".join(out)
    return re.sub(r"\n\.RE\n(?!\.(?:SH|SS|RE|P)\b)", "\n.RE\n.P\n", text)


def release_epoch(date):
    """Midnight UTC of the release date, for scdoc's SOURCE_DATE_EPOCH."""
    day = datetime.date.fromisoformat(date)
    midnight = datetime.datetime(day.year, day.month, day.day, tzinfo=datetime.timezone.utc)
    return int(midnight.timestamp())


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--tables", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("--date", required=True, help="release date, YYYY-MM-DD")
    ap.add_argument("--scdoc", default="scdoc")
    ap.add_argument("template")
    ap.add_argument("out")
    args = ap.parse_args()
    try:
        with open(args.tables, encoding="utf-8") as f:
            tables = read_tables(f.read())
        with open(args.template, encoding="utf-8") as f:
            scd = expand(f.read(), tables, args.version)
        with open(args.out + ".scd", "w", encoding="utf-8") as f:
            f.write(scd)
        env = dict(os.environ, SOURCE_DATE_EPOCH=str(release_epoch(args.date)))
        done = subprocess.run([args.scdoc], input=scd.encode(), capture_output=True, env=env)
        if done.returncode != 0:
            raise ManError(f"scdoc: {done.stderr.decode(errors='replace').strip()}")
        roff = tidy_roff(done.stdout.decode())
    except (ManError, OSError, ValueError) as e:
        sys.exit(f"gen-man.py: {args.template}: {e}")
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(roff)


if __name__ == "__main__":
    main()
