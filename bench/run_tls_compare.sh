#!/usr/bin/env bash
# Figures for the client options, against a throwaway TLS-enabled server of its own, on a
# 1,000,000-row table of five columns, in interleaved rounds:
#  - the fetch window over TLS (ssl-mode=REQUIRED): rowprobe's Execution Time over the C
#    client library's own fetch loop with TLS enforced (query sent to last row fetched);
#  - the plain fetch window with read-timeout=30s and write-timeout=30s set, over the same
#    run without any time-out: what the time-outs cost inside the window.
# Usage: bench/run_tls_compare.sh [ROUNDS]   (builds Release binaries in build-bench/)
set -euo pipefail

rounds=${1:-7}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
rows=${ROWPROBE_BENCH_ROWS:-1000000}

# shellcheck source=scripts/quiet.sh
source "$root/scripts/quiet.sh"
# shellcheck source=bench/tables.sh
source "$root/bench/tables.sh"
(cd "$root" && quiet cmake --preset bench)
quiet ninja -C "$build" -j 6 rowprobe fetch_compare

state=$(mktemp -d /tmp/rowprobe-bench-tls.XXXXXX)
cleanup() { "$root/scripts/test-server.sh" stop "$state/server" || true; rm -rf "$state"; }
trap cleanup EXIT
"$root/scripts/tls-certs.sh" "$state/certs"
"$root/scripts/test-server.sh" start "$state/server" --tls "$state/certs"
# shellcheck disable=SC1091
source "$state/server/env"

echo "creating a table of $rows rows"
bench5_sql "$rows" | mariadb --defaults-file="$ROWPROBE_TEST_CNF" -uroot rowprobe_test

ROWPROBE_BIN="$build/src/run/rowprobe" FETCH_COMPARE="$build/bench/fetch_compare" \
  ROUNDS="$rounds" BENCH_DIR="$root/bench" python3 - <<'PY'
import os, re, statistics, subprocess
import sys
sys.path.insert(0, os.environ["BENCH_DIR"])
from bench_common import parse_duration, probe_dir, report_fields

port = os.environ["ROWPROBE_TEST_PORT"]
rowprobe = os.environ["ROWPROBE_BIN"]
fetch = os.environ["FETCH_COMPARE"]
rounds = int(os.environ["ROUNDS"])
query = "SELECT * FROM bench5"
print(f"cores: {os.cpu_count()}, rounds: {rounds}")


def run_rowprobe(database):
    with probe_dir(port, query, database) as d:
        p = subprocess.run([rowprobe], cwd=d, capture_output=True, text=True)
        if p.returncode != 0:
            raise SystemExit(f"rowprobe failed: {p.stderr}")
        fields = report_fields(p.stdout)
        return parse_duration(fields["Execution Time"]), fields

def run_fetch():
    env = dict(os.environ, FETCH_COMPARE_TLS="1")
    out = subprocess.run([fetch, "time", "127.0.0.1", port, "rp", "rp-secret", "rowprobe_test",
                          query], check=True, capture_output=True, text=True, env=env).stdout
    return dict(kv.split("=", 1) for kv in out.split())

def report(name, ours, theirs, target, what):
    ratios = [a / b for a, b in zip(ours, theirs)]
    print(f"{name}: rowprobe median {statistics.median(ours)/1e6:.1f} ms, {what} median "
          f"{statistics.median(theirs)/1e6:.1f} ms, ratio median {statistics.median(ratios):.3f} "
          f"(target <= {target}), per round {' '.join(f'{x:.3f}' for x in ratios)}")

print(f"\n== TLS fetch window: rowprobe (ssl-mode=REQUIRED) / C client TLS loop, {rounds} rounds")
ours, theirs, hashes = [], [], set()
for _ in range(rounds):
    ns, fields = run_rowprobe("rowprobe_test?ssl-mode=REQUIRED")
    base = run_fetch()
    assert int(fields["Number of Rows Returned"]) == int(base["rows"])
    ours.append(ns); theirs.append(float(base["ns"])); hashes.add(fields["Result Set Hash (Base58, CRC32)"])
print(f"C client cipher: {base.get('cipher')}")
report("TLS", ours, theirs, 1.10, "C client")

print(f"\n== plain fetch window: read/write-timeout=30s / no time-out, {rounds} rounds")
timed, plain = [], []
for _ in range(rounds):
    ns, fields = run_rowprobe("rowprobe_test?read-timeout=30s&write-timeout=30s")
    timed.append(ns); hashes.add(fields["Result Set Hash (Base58, CRC32)"])
    ns, fields = run_rowprobe("rowprobe_test")
    plain.append(ns); hashes.add(fields["Result Set Hash (Base58, CRC32)"])
report("time-outs", timed, plain, 1.02, "no time-out")
print(f"one result fingerprint over TLS, with and without time-outs: {'yes' if len(hashes) == 1 else 'NO'}")
PY
