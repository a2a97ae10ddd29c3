#!/usr/bin/env bash
# The demo: installs what is missing, builds, starts a throwaway MariaDB with a small
# sample table, runs rowprobe against it three times, shows the reports and the
# statistics file, adds runs on earlier days (faketime) and one after a change to the data,
# shows rowprobe-history's terminal view of them all, writes its HTML page, and stops the
# server.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/deps.sh

# shellcheck source=scripts/quiet.sh
source scripts/quiet.sh
build="$root/build-release"
quiet cmake --preset release
ninja -C "$build" rowprobe rowprobe-history

state=$(mktemp -d /tmp/rowprobe-demo.XXXXXX)
cleanup() { "$root/scripts/test-server.sh" stop "$state" || true; rm -rf "$state"; }
trap cleanup EXIT
scripts/test-server.sh start "$state"
# shellcheck disable=SC1091
source "$state/env"

mariadb --defaults-file="$ROWPROBE_TEST_CNF" -uroot <<'SQL'
CREATE DATABASE IF NOT EXISTS demo;
USE demo;
CREATE OR REPLACE TABLE demo.orders (
  id INT PRIMARY KEY, customer VARCHAR(32), amount DECIMAL(10,2), placed DATETIME, rating DOUBLE);
INSERT INTO demo.orders
  SELECT seq, CONCAT('customer-', seq % 17), seq * 1.25, '2026-01-01 08:00:00' + INTERVAL seq MINUTE,
         (seq % 5) / 2
  FROM seq_1_to_5000;
CREATE USER IF NOT EXISTS 'demo'@'127.0.0.1' IDENTIFIED BY 'demo-password';
GRANT SELECT ON demo.* TO 'demo'@'127.0.0.1';
SQL

demo="$root/demo"
rm -rf "$demo"
mkdir -p "$demo"
umask 077
cat >"$demo/config.yaml" <<YAML
db_type: mysql
server: 127.0.0.1
port: $ROWPROBE_TEST_PORT
user: demo
password: demo-password
database: demo
query: |-
  SELECT customer, COUNT(*), SUM(amount), MAX(placed)
    FROM orders
    GROUP BY customer
    ORDER BY customer
isolation_level: READ UNCOMMITTED
YAML

cd "$demo"
for i in 1 2 3; do
  echo
  echo "---- run $i ----"
  "$build/src/run/rowprobe"
done
echo
for f in rowprobe_*.csv; do
  echo "---- $f ----"
  cat "$f"
done

# A week of history: runs on earlier days, made with faketime, then a change to the data
# and one more run today, so the history shows a result change.
echo
echo "---- earlier days (faketime) and a change to the data ----"
for back in 6 5 4 3 2 1; do
  for hour in 09 15; do
    when=$(date -d "-$back day" "+%Y-%m-%d $hour:00:00")
    faketime -f "@$when" "$build/src/run/rowprobe" >/dev/null
  done
done
mariadb --defaults-file="$ROWPROBE_TEST_CNF" -uroot \
  -e "UPDATE demo.orders SET amount = amount + 1 WHERE id = 42"
"$build/src/run/rowprobe" >/dev/null
echo "$(ls rowprobe_*.csv | wc -l) statistics files"

echo
echo "---- rowprobe-history ----"
"$build/src/history/rowprobe-history"
echo
"$build/src/history/rowprobe-history" --html "$demo/history.html"
echo "Open $demo/history.html in a browser for the charts."
