#!/usr/bin/env bash
# Start-up figures against a throwaway server of its own, mysql_native_password login:
#  - whole process, SELECT 1: rowprobe against the mariadb command-line client, by
#    hyperfine (warm-up, no shell), one hyperfine call per round, rounds interleaved;
#  - the window of a run without the isolation statement (connect, log in, query, fetch)
#    against the same steps through the C client library (mysql_real_connect, mysql_query,
#    mysql_store_result), each in a fresh process, rounds interleaved.
# Medians throughout. Extra NAME=BINARY arguments are measured beside the built rowprobe,
# for comparing builds of it.
# Usage: bench/run_startup_compare.sh [ROUNDS] [NAME=BINARY ...]   (builds in build-bench/)
set -euo pipefail

rounds=${1:-9}
shift || true
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }

# shellcheck source=scripts/quiet.sh
source "$root/scripts/quiet.sh"
(cd "$root" && quiet cmake --preset bench)
quiet ninja -C "$build" -j 6 rowprobe fetch_compare

state=$(mktemp -d /tmp/rowprobe-bench.XXXXXX)
cleanup() { "$root/scripts/test-server.sh" stop "$state" || true; rm -rf "$state"; }
trap cleanup EXIT
"$root/scripts/test-server.sh" start "$state"
# shellcheck disable=SC1091
source "$state/env"

ROWPROBE_BIN="$build/src/run/rowprobe" FETCH_COMPARE="$build/bench/fetch_compare" \
  ROUNDS="$rounds" STATE="$state" BENCH_DIR="$root/bench" python3 - "$@" <<'PY'
import json, os, re, statistics, subprocess, sys
sys.path.insert(0, os.environ["BENCH_DIR"])
from bench_common import config_yaml, parse_duration, report_fields

port = os.environ["ROWPROBE_TEST_PORT"]
rounds = int(os.environ["ROUNDS"])
fetch = os.environ["FETCH_COMPARE"]
binaries = [("rowprobe", os.environ["ROWPROBE_BIN"])]
binaries += [tuple(a.split("=", 1)) for a in sys.argv[1:]]
median = statistics.median
print(f"cores: {os.cpu_count()}, rounds: {rounds}")


def workdir(name, level):
    d = os.path.join(os.environ["STATE"], name)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "config.yaml"), "w") as f:
        f.write(config_yaml(port, "SELECT 1", level=level))
    return d

print("\n== whole process, SELECT 1, against the mariadb command-line client (hyperfine)")
cli = (f"mariadb -h127.0.0.1 -P{port} -urp -prp-secret rowprobe_test -e 'SELECT 1'")
whole = {name: [] for name, _ in binaries}
whole["mariadb CLI"] = []
d = workdir("whole", "READ UNCOMMITTED")
out = os.path.join(d, "round.json")
for _ in range(rounds):
    names = [n for n, _ in binaries] + ["mariadb CLI"]
    commands = [b for _, b in binaries] + [cli]
    subprocess.run(["hyperfine", "-N", "--warmup", "5", "--runs", "30", "--export-json", out,
                    *commands], cwd=d, check=True, capture_output=True)
    with open(out) as f:
        for name, result in zip(names, json.load(f)["results"]):
            whole[name].append(result["median"])
base = median(whole["mariadb CLI"])
for name, times in whole.items():
    print(f"{name}: median {median(times)*1e3:.2f} ms, ratio to the CLI {median(times)/base:.3f}"
          + (" (target <= 0.35)" if name != "mariadb CLI" else ""))

print("\n== window without the isolation statement, against connect + query + store_result")
d = workdir("window", "")
window = {name: [] for name, _ in binaries}
reference = []
for _ in range(rounds):
    for _ in range(5):
        for name, binary in binaries:
            p = subprocess.run([binary], cwd=d, check=True, capture_output=True, text=True)
            fields = dict(l.split(": ", 1) for l in p.stdout.splitlines() if ": " in l)
            window[name].append(parse_duration(fields["Execution Time"]))
        r = subprocess.run([fetch, "connect", "127.0.0.1", port, "rp", "rp-secret", "rowprobe_test",
                            "SELECT 1"], check=True, capture_output=True, text=True).stdout
        reference.append(float(dict(kv.split("=", 1) for kv in r.split())["ns"]))
base = median(reference)
print(f"C client library: median {base/1e3:.0f} \u00b5s over {len(reference)} processes")
for name, times in window.items():
    print(f"{name}: median {median(times)/1e3:.0f} \u00b5s, ratio {median(times)/base:.3f} (target <= 1.5)")
PY
