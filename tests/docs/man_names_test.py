#!/usr/bin/env python3
"""The names the man pages list are exactly those the programs know, so neither can drift:

- rowprobe-history(1): the options of its OPTIONS list, of the reference table it is built
  from, of usageText in src/history/options.h and of the parser in options.cpp;
- rowprobe(1): the keys of its CONFIGURATION list and those of src/config/config_format.h,
  and the names of its client option list and those src/mysql/dsn/client_options.cpp reads;
- the cron line rowprobe(1) shows is the one packaging/examples/rowprobe.cron holds.

    man_names_test.py SOURCE_DIR MAN_DIR"""

import gzip
import os
import re
import sys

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
    source, man_dir = sys.argv[1], sys.argv[2]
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
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
