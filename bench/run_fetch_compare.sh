#!/usr/bin/env bash
# End-to-end figures against a throwaway server of its own:
#  - rowprobe's Execution Time over the C client library's fetch loop for the same window
#    (query sent to last row fetched, connection and isolation statement before it), on a
#    1,000,000-row table of five columns and on a ten-column variant, interleaved rounds;
#  - whole-process time of a SELECT 1 run against the mariadb command-line client;
#  - peak resident memory of a run against the size of the rendered result.
# Usage: bench/run_fetch_compare.sh [ROUNDS]   (builds Release binaries in build-bench/)
set -euo pipefail

rounds=${1:-7}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
rows=${ROWPROBE_BENCH_ROWS:-1000000}

# shellcheck source=scripts/quiet.sh
source "$root/scripts/quiet.sh"
(cd "$root" && quiet cmake --preset bench)
quiet ninja -C "$build" -j 8 rowprobe fetch_compare render_bench

state=$(mktemp -d /tmp/rowprobe-bench.XXXXXX)
cleanup() { "$root/scripts/test-server.sh" stop "$state" || true; rm -rf "$state"; }
trap cleanup EXIT
"$root/scripts/test-server.sh" start "$state"
# shellcheck disable=SC1091
source "$state/env"

echo "creating tables of $rows rows"
mariadb --defaults-file="$ROWPROBE_TEST_CNF" -uroot rowprobe_test <<SQL
CREATE OR REPLACE TABLE bench5 (
  id INT PRIMARY KEY, name VARCHAR(32), score DOUBLE, created DATETIME, flag TINYINT);
INSERT INTO bench5
  SELECT seq, SUBSTRING(MD5(seq), 1, 8 + seq % 24), seq * 1.37 / 7,
         '2024-01-01 00:00:00' + INTERVAL seq SECOND, seq % 128
  FROM seq_1_to_$rows;
CREATE OR REPLACE TABLE bench10 (
  id INT PRIMARY KEY, name VARCHAR(32), score DOUBLE, created DATETIME, flag TINYINT,
  big BIGINT, amount DECIMAL(12,2), label VARCHAR(64), day DATE, ratio FLOAT);
INSERT INTO bench10
  SELECT seq, SUBSTRING(MD5(seq), 1, 8 + seq % 24), seq * 1.37 / 7,
         '2024-01-01 00:00:00' + INTERVAL seq SECOND, seq % 128,
         seq * 1000003, seq / 100, CONCAT('label-', SHA1(seq)), '2024-01-01' + INTERVAL seq % 3000 DAY,
         seq / 3
  FROM seq_1_to_$rows;
SQL

ROWPROBE_BIN="$build/src/run/rowprobe" FETCH_COMPARE="$build/bench/fetch_compare" \
  ROUNDS="$rounds" python3 - <<'PY'
import os, re, statistics, subprocess, tempfile, time

port = os.environ["ROWPROBE_TEST_PORT"]
rowprobe = os.environ["ROWPROBE_BIN"]
fetch = os.environ["FETCH_COMPARE"]
rounds = int(os.environ["ROUNDS"])
account = ["127.0.0.1", port, "rp", "rp-secret", "rowprobe_test"]

def parse_duration(text):
    units = {"h": 3600e9, "m": 60e9, "s": 1e9, "ms": 1e6, "\u00b5s": 1e3, "ns": 1}
    return sum(float(n) * units[u] for n, u in re.findall(r"([0-9.]+)(h|ms|m|\u00b5s|ns|s)", text))

def config(query):
    q = query.replace("\\", "\\\\").replace('"', '\\"')
    return (f'db_type: "mysql"\nserver: "127.0.0.1"\nport: {port}\nuser: "rp"\n'
            f'password: "rp-secret"\ndatabase: "rowprobe_test"\nquery: "{q}"\n'
            f'isolation_level: "READ UNCOMMITTED"\n')


def run_rowprobe(query):
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "config.yaml"), "w") as f:
            f.write(config(query))
        start = time.monotonic()
        p = subprocess.Popen([rowprobe], cwd=d, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # wait4 reaps the child and gives its own peak RSS.
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.monotonic() - start
        out = p.stdout.read().decode(errors="replace")
        err = p.stderr.read().decode(errors="replace")
        p.returncode = os.waitstatus_to_exitcode(status)
        if p.returncode != 0:
            raise SystemExit(f"rowprobe failed: {err}")
        fields = dict(l.split(": ", 1) for l in out.splitlines() if ": " in l)
        return fields, wall, usage.ru_maxrss

def run_fetch(mode, query):
    out = subprocess.run([fetch, mode, *account, query], check=True, capture_output=True,
                         text=True).stdout
    return dict(kv.split("=", 1) for kv in out.split())

print(f"\n== fetch window: rowprobe Execution Time / C client loop, {rounds} interleaved rounds")
for name, query, target in (("5 columns", "SELECT * FROM bench5", 1.10),
                            ("10 columns", "SELECT * FROM bench10", 1.25)):
    reference = run_fetch("render", query)
    ratios, ours, theirs, peaks = [], [], [], []
    for r in range(rounds):
        fields, _, rss = run_rowprobe(query)
        base = run_fetch("time", query)
        ns = parse_duration(fields["Execution Time"])
        ours.append(ns); theirs.append(float(base["ns"])); peaks.append(rss)
        ratios.append(ns / float(base["ns"]))
        assert int(fields["Number of Rows Returned"]) == int(base["rows"])
    same = fields["Result Set Hash (Base58, CRC32)"] == reference["fingerprint"]
    size = int(reference["size"])
    limit_kib = (1.1 * size + 16 * 2**20) / 1024
    print(f"{name}: rowprobe median {statistics.median(ours)/1e6:.1f} ms, "
          f"C client median {statistics.median(theirs)/1e6:.1f} ms, "
          f"ratio median {statistics.median(ratios):.3f} (target <= {target}), "
          f"per round {' '.join(f'{x:.3f}' for x in ratios)}")
    print(f"{name}: result text {size/2**20:.1f} MiB, peak RSS {max(peaks)/1024:.1f} MiB "
          f"(limit {limit_kib/1024:.1f} MiB: {'ok' if max(peaks) <= limit_kib else 'OVER'}), "
          f"fingerprint matches an independent rendering: {'yes' if same else 'NO'}")

print("\n== whole process, SELECT 1: rowprobe / mariadb CLI, 20 interleaved runs")
cli = ["mariadb", "-h127.0.0.1", f"-P{port}", "-urp", "-prp-secret", "rowprobe_test", "-e",
       "SELECT 1"]
mine, theirs = [], []
for _ in range(20):
    _, wall, _ = run_rowprobe("SELECT 1")
    mine.append(wall)
    start = time.monotonic()
    subprocess.run(cli, check=True, capture_output=True)
    theirs.append(time.monotonic() - start)
print(f"rowprobe median {statistics.median(mine)*1e3:.2f} ms, mariadb CLI median "
      f"{statistics.median(theirs)*1e3:.2f} ms, ratio {statistics.median(mine)/statistics.median(theirs):.3f} "
      f"(target <= 0.6)")
PY
