#!/usr/bin/env python3
"""The names the man pages list are exactly those the programs know, so neither can drift:

- rowprobe-history(1): the options of its OPTIONS list, of the reference table it is built
  from, of usageText in src/history/options.h and of the parser in options.cpp;
- rowprobe(1): the keys of its CONFIGURATION list and those of src/config/config_format.h,
  and the names of its client option list and those src/mysql/dsn/client_options.cpp reads;
- the cron line rowprobe(1) shows is the one packaging/examples/rowprobe.cron holds;
- rowprobe(1)'s report sample carries the labels of src/report/report_format.h in their
  order, and its column line is that header's columnNames;
- the check line rowprobe-history(1) shows is what ROWPROBE_HISTORY prints for a
  statistics file holding the run the line describes.

    man_names_test.py SOURCE_DIR MAN_DIR ROWPROBE_HISTORY"""

import gzip
import os
import re
import subprocess
import sys
import tempfile

OPTION = re.compile(r"--[a-z][a-z-]*")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def plain(roff_line):
    """A roff text line without its font changes and escapes."""
    text = re.sub(r"\\f[BIRP]", "", roff_line)
    text = re.sub(r"\\\[u([0-9A-F]{4,5})\]", lambda m: chr(int(m.group(1), 16)), text)
    return text.replace("\\-", "-").replace("\\&", "").replace("\\\\", "\\")


def page_lines(page_gz):
    return [plain(l) for l in gzip.decompress(open(page_gz, "rb").read()).decode().split("\n")]


def sections(page_gz):
    """Heading -> the terms of its definition lists (the text line before each .RS)."""
    lines = gzip.decompress(open(page_gz, "rb").read()).decode().split("\n")
    terms, heading = {}, None
    for i, line in enumerate(lines):
        if line.startswith((".SH ", ".SS ")):
            heading = line[4:].strip('"')
            terms.setdefault(heading, [])
        elif line.startswith(".RS") and i > 0 and not lines[i - 1].startswith("."):
            terms[heading].append(plain(lines[i - 1]))
    return terms


def code_blocks(page_gz):
    """The text lines of each literal block (.nf to .fi), without their indent macros."""
    blocks, block = [], None
    for line in page_lines(page_gz):
        if line == ".nf":
            block = []
        elif line == ".fi" and block is not None:
            blocks.append(block)
            block = None
        elif block is not None and not line.startswith("."):
            block.append(line)
    return blocks


def block_starting(blocks, prefix):
    return next((b for b in blocks if b and b[0].startswith(prefix)), None)


def report_problems(source, page_gz):
    """The report sample and the column line of rowprobe(1) against report_format.h and
    statistics_format.h."""
    header = read(os.path.join(source, "src/report/report_format.h")) + read(
        os.path.join(source, "src/common/statistics_format.h"))
    labels = re.findall(r'\b\w+Label = "([^"]+)"', header)
    columns = re.findall(r'"(\w+)"', re.search(r"columnNames = \{(.*?)\};", header, re.S).group(1))
    blocks = code_blocks(page_gz)
    problems = []
    sample = block_starting(blocks, labels[0]) if labels else None
    if sample is None or [l[: len(label)] for l, label in zip(sample, labels)] != labels \
            or len(sample) != len(labels):
        problems.append(f"rowprobe(1) OUTPUT: the report sample does not carry the labels {labels}: {sample}")
    column_block = block_starting(blocks, columns[0] + ",")
    shown = "".join(l.strip() for l in column_block or [])
    if shown != ",".join(columns):
        problems.append(f"rowprobe(1) FILES: column line {shown!r}, the program writes {','.join(columns)!r}")
    return problems


CHECK_LINE = re.compile(
    r"OK: 1 probe: 1 ok \| 'orders time'=[^;]*;(?P<warn>[^;]+);(?P<crit>[^;]+);.* "
    r"OK: orders: (?P<hash>\S{11}) on (?P<server>[^/: ]+)(?:/(?P<database>[^: ]+))?: last run (?P<time>\S+) "
    r"at (?P<start>(?P<day>\d{4}-\d\d-\d\d)T(?P<clock>\d\d:\d\d:\d\d)Z), (?P<rows>\d+) rows.*")
# The age of the last run depends on when the check runs.
AGE = re.compile(r"'orders age'=\d+s")


def check_example_problems(history, page_gz):
    """Runs rowprobe-history --check on the run its page's example line describes."""
    block = block_starting(code_blocks(page_gz), "OK: ")
    if block is None:
        return ["rowprobe-history(1) CHECK MODE: no example line starting with OK:"]
    shown = " ".join(l.strip() for l in block)
    m = CHECK_LINE.match(shown)
    if not m:
        return [f"rowprobe-history(1) CHECK MODE: cannot read the run out of {shown!r}"]
    # A line without the database still gets one, so that the comparison shows what differs.
    database = m["database"] or "shop"
    rule = "=" * 79
    text = (f"{rule}\nThis file contains statistical data collected from the\n"
            f"server:\t\t{m['server']};\ndatabase:\t\t{database};\n"
            f"starting from:\t{m['day']} {m['clock']}\nsql query:\n\"  SELECT 1\"\n{rule}\n\n"
            "rows,query_hash,result_hash,execution_time,execution_time_sec,start_time,end_time,level\n"
            f"{m['rows']},{m['hash']},AGJFkwq4TDC,{m['time']},0.00,{m['start']},{m['start']},"
            "READ UNCOMMITTED\n")
    with tempfile.TemporaryDirectory() as tmp:
        probe = os.path.join(tmp, "orders")
        os.mkdir(probe)
        name = f"rowprobe_{m['hash']}_{m['day'].replace('-', '')}.csv"
        with open(os.path.join(probe, name), "w", encoding="utf-8") as f:
            f.write(text)
        done = subprocess.run([history, "--check", "--warn", m["warn"] + "s", "--crit", m["crit"] + "s", probe],
                              capture_output=True, text=True, timeout=30, env=dict(os.environ, TZ="UTC"))
    printed = " ".join(done.stdout.split("\n")).strip()
    if AGE.sub("'orders age'=AGE", printed) != AGE.sub("'orders age'=AGE", shown):
        return [f"rowprobe-history(1) CHECK MODE shows\n  {shown}\nthe program prints\n  {printed}{done.stderr}"]
    return []


def readme_table(readme, name):
    m = re.search(rf"<!-- table: {name} -->\n(.*?)<!-- end table -->", readme, re.S)
    if not m:
        raise SystemExit(f"docs/reference.md: no table {name}")
    rows = [r for r in m.group(1).splitlines() if r.startswith("|")][2:]
    return [r.split("|")[1] for r in rows]


def names_in(texts, pattern=OPTION):
    return {n for t in texts for n in pattern.findall(t)}


def terms_as_names(terms):
    """"user, password" -> {"user", "password"}."""
    return {n.strip() for t in terms for n in t.split(",")}


def compare(what, sets):
    (first_name, first), *rest = sets.items()
    problems = []
    for name, names in rest:
        if names != first:
            problems.append(
                f"{what}: {first_name} and {name} differ:\n"
                f"  only in {first_name}: {sorted(first - names)}\n"
                f"  only in {name}: {sorted(names - first)}"
            )
    if not first:
        problems.append(f"{what}: {first_name} lists nothing")
    return problems


def main():
    source, man_dir, history_bin = sys.argv[1], sys.argv[2], sys.argv[3]
    readme = read(os.path.join(source, "docs/reference.md"))
    problems = []

    header = read(os.path.join(source, "src/history/options.h"))
    usage = re.search(r"usageText =(.*?);\n", header, re.S).group(1)
    parser = read(os.path.join(source, "src/history/options.cpp"))
    history = sections(os.path.join(man_dir, "rowprobe-history.1.gz"))
    problems += compare(
        "rowprobe-history options",
        {
            "the parser (options.cpp)": set(re.findall(r'arg == "(--[a-z][a-z-]*)"', parser)),
            "usageText": names_in([usage]),
            "the reference table": names_in(readme_table(readme, "history-options")),
            "rowprobe-history(1) OPTIONS": names_in(history.get("OPTIONS", [])),
        },
    )

    keys = read(os.path.join(source, "src/config/config_format.h"))
    client = read(os.path.join(source, "src/mysql/dsn/client_options.cpp"))
    rowprobe = sections(os.path.join(man_dir, "rowprobe.1.gz"))
    problems += compare(
        "configuration keys",
        {
            "config_format.h": set(re.findall(r'\bkey\w+ = "([a-z_]+)"', keys)),
            "rowprobe(1) CONFIGURATION": terms_as_names(rowprobe.get("CONFIGURATION", [])),
        },
    )
    problems += compare(
        "client options",
        {
            "client_options.cpp": set(re.findall(r'\{"([a-z-]+)", Name::', client)),
            "rowprobe(1) Client options": terms_as_names(rowprobe.get("Client options", [])),
        },
    )
    cron = read(os.path.join(source, "packaging/examples/rowprobe.cron"))
    shown = page_lines(os.path.join(man_dir, "rowprobe.1.gz"))
    for line in cron.splitlines():
        if line and not line.startswith("#") and line not in shown:
            problems.append(f"rowprobe(1) does not show the cron line of rowprobe.cron: {line}")
    problems += report_problems(source, os.path.join(man_dir, "rowprobe.1.gz"))
    problems += check_example_problems(history_bin, os.path.join(man_dir, "rowprobe-history.1.gz"))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
