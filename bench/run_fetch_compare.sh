#!/usr/bin/env bash
# End-to-end fetch figures against a throwaway server of its own:
#  - rowprobe's Execution Time over the C client library's fetch loop that renders nothing,
#    for the same window (query sent to last row fetched; connection and isolation statement
#    before it), interleaved rounds, medians;
#  - peak resident memory of each run against 16 MiB plus the largest row's size on the wire;
#  - the result fingerprint against an independent rendering through the C client library,
#    and, with ROWPROBE_BASELINE=/path/to/an/earlier/rowprobe, against that binary's
#    fingerprint and row count (and its peak memory, for comparison).
# Tables: 1,000,000 rows of five mixed columns and of ten, 1,000,000 rows of one 200-byte
# VARCHAR, 3,000,000 small rows, and one 256 MiB LONGBLOB row.
# Whole-process start-up figures are in bench/run_startup_compare.sh.
# Usage: bench/run_fetch_compare.sh [ROUNDS]   (builds Release binaries in build-bench/)
set -euo pipefail

rounds=${1:-7}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
rows=${ROWPROBE_BENCH_ROWS:-1000000}
[ -x /usr/bin/time ] || { echo "needs GNU time for peak memory (apt-get install time)" >&2; exit 1; }

# shellcheck source=scripts/quiet.sh
source "$root/scripts/quiet.sh"
# shellcheck source=bench/tables.sh
source "$root/bench/tables.sh"
(cd "$root" && quiet cmake --preset bench)
quiet ninja -C "$build" -j 6 rowprobe fetch_compare render_bench

state=$(mktemp -d /tmp/rowprobe-bench.XXXXXX)
cleanup() { "$root/scripts/test-server.sh" stop "$state" || true; rm -rf "$state"; }
trap cleanup EXIT
"$root/scripts/test-server.sh" start "$state"
# shellcheck disable=SC1091
source "$state/env"

echo "creating tables of $rows rows (and one of $((3 * rows)), one of a 256 MiB row)"
mariadb --defaults-file="$ROWPROBE_TEST_CNF" -uroot -e 'SET GLOBAL max_allowed_packet = 1073741824'
{ bench5_sql "$rows"; cat <<SQL; } | mariadb --defaults-file="$ROWPROBE_TEST_CNF" -uroot --max-allowed-packet=1G rowprobe_test
CREATE OR REPLACE TABLE bench10 (
  id INT PRIMARY KEY, name VARCHAR(32), score DOUBLE, created DATETIME, flag TINYINT,
  big BIGINT, amount DECIMAL(12,2), label VARCHAR(64), day DATE, ratio FLOAT);
INSERT INTO bench10
  SELECT seq, SUBSTRING(MD5(seq), 1, 8 + seq % 24), seq * 1.37 / 7,
         '2024-01-01 00:00:00' + INTERVAL seq SECOND, seq % 128,
         seq * 1000003, seq / 100, CONCAT('label-', SHA1(seq)), '2024-01-01' + INTERVAL seq % 3000 DAY,
         seq / 3
  FROM seq_1_to_$rows;
CREATE OR REPLACE TABLE text200 (id INT PRIMARY KEY, body VARCHAR(200));
INSERT INTO text200 SELECT seq, LEFT(REPEAT(CONCAT(MD5(seq), SHA1(seq)), 3), 200) FROM seq_1_to_$rows;
CREATE OR REPLACE TABLE small3 (id INT PRIMARY KEY, v INT, s VARCHAR(16));
INSERT INTO small3 SELECT seq, seq % 1000, SUBSTRING(MD5(seq), 1, 1 + seq % 16)
  FROM seq_1_to_$((3 * rows));
-- MyISAM: one 256 MiB value in a single InnoDB transaction would outgrow the redo log.
CREATE OR REPLACE TABLE blob256 (id INT PRIMARY KEY, b LONGBLOB) ENGINE=MyISAM;
SET @all = (SELECT UNHEX(GROUP_CONCAT(LPAD(HEX(seq), 2, '0') ORDER BY seq SEPARATOR ''))
            FROM seq_0_to_255);
INSERT INTO blob256 VALUES (1, REPEAT(@all, 1048576));
SQL

ROWPROBE_BIN="$build/src/run/rowprobe" FETCH_COMPARE="$build/bench/fetch_compare" \
  ROUNDS="$rounds" BENCH_DIR="$root/bench" python3 - <<'PY'
import os, re, statistics, subprocess
import sys
sys.path.insert(0, os.environ["BENCH_DIR"])
from bench_common import parse_duration, probe_dir, report_fields

port = os.environ["ROWPROBE_TEST_PORT"]
cnf = os.environ["ROWPROBE_TEST_CNF"]
rowprobe = os.environ["ROWPROBE_BIN"]
baseline = os.environ.get("ROWPROBE_BASELINE")
fetch = os.environ["FETCH_COMPARE"]
rounds = int(os.environ["ROUNDS"])
account = ["127.0.0.1", port, "rp", "rp-secret", "rowprobe_test"]
median = statistics.median
MiB = 2**20
print(f"cores: {os.cpu_count()}, rounds: {rounds}")


def run_rowprobe(binary, query):
    with probe_dir(port, query) as d:
        p = subprocess.Popen([binary], cwd=d, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = p.communicate()
        if p.returncode != 0:
            raise SystemExit(f"{binary} failed: {err.decode(errors='replace')}")
        return report_fields(out.decode(errors="replace"))

def peak_rss_kib(binary, query):
    # GNU time's own small process forks the run, so the figure is the run's peak alone (a
    # child forked from this interpreter would start out with the interpreter's pages).
    with probe_dir(port, query) as d:
        p = subprocess.run(["/usr/bin/time", "-f", "%M", binary], cwd=d, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, text=True)
        if p.returncode != 0:
            raise SystemExit(f"{binary} failed: {p.stderr}")
        return int(p.stderr.strip().splitlines()[-1])

def run_fetch(mode, query):
    out = subprocess.run([fetch, mode, *account, query], check=True, capture_output=True,
                         text=True).stdout
    return dict(kv.split("=", 1) for kv in out.split())

def largest_row_wire(table, columns):
    # Each value's text, a length prefix of at most 9 bytes, a 4-byte header per packet.
    total = " + ".join(f"COALESCE(LENGTH({c}), 0)" for c in columns)
    out = subprocess.run(["mariadb", f"--defaults-file={cnf}", "-uroot", "-N", "rowprobe_test",
                          "-e", f"SELECT MAX({total}) FROM {table}"],
                         check=True, capture_output=True, text=True).stdout
    payload = int(out.strip()) + 9 * len(columns)
    return payload + 4 * (payload // 0xFFFFFF + 1)

tables = [
    ("5 columns", "bench5", ["id", "name", "score", "created", "flag"], 1.03),
    ("10 columns", "bench10", ["id", "name", "score", "created", "flag", "big", "amount", "label",
                               "day", "ratio"], 1.25),
    ("text 1M x VARCHAR(200)", "text200", ["id", "body"], 1.10),
    ("3M small rows", "small3", ["id", "v", "s"], None),
    ("one 256 MiB row", "blob256", ["id", "b"], None),
]

for name, table, columns, target in tables:
    query = f"SELECT * FROM {table}"
    reference = run_fetch("render", query)
    ratios, ours, theirs = [], [], []
    for _ in range(rounds):
        fields = run_rowprobe(rowprobe, query)
        base = run_fetch("time", query)
        ns = parse_duration(fields["Execution Time"])
        ours.append(ns); theirs.append(float(base["ns"])); ratios.append(ns / float(base["ns"]))
        assert int(fields["Number of Rows Returned"]) == int(base["rows"])
    fingerprint = fields["Result Set Hash (Base58, CRC32)"]
    rss = peak_rss_kib(rowprobe, query)
    limit = (16 * MiB + largest_row_wire(table, columns)) / 1024
    print(f"\n{name}: rowprobe median {median(ours)/1e6:.1f} ms, C client median "
          f"{median(theirs)/1e6:.1f} ms, ratio median {median(ratios):.3f}"
          + (f" (target <= {target})" if target else "")
          + f", per round {' '.join(f'{x:.3f}' for x in ratios)}")
    print(f"{name}: rendered text {int(reference['size'])/MiB:.1f} MiB, peak RSS {rss/1024:.1f} MiB "
          f"(limit {limit/1024:.1f} MiB: {'ok' if rss <= limit else 'OVER'}), fingerprint "
          f"{fingerprint} matches an independent rendering: "
          f"{'yes' if fingerprint == reference['fingerprint'] else 'NO'}")
    if baseline:
        old = run_rowprobe(baseline, query)
        same = (old["Result Set Hash (Base58, CRC32)"] == fingerprint and
                old["Number of Rows Returned"] == fields["Number of Rows Returned"])
        print(f"{name}: baseline binary: same fingerprint and rows: {'yes' if same else 'NO'}, "
              f"its peak RSS {peak_rss_kib(baseline, query)/1024:.1f} MiB")
PY
