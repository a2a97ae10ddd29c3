# Sourced by the benchmark scripts: the SQL of the tables they share.

# bench5_sql ROWS: ROWS rows of five mixed columns (integer, short text, double, date and
# time, tiny integer), the table the fetch figures are first given for.
bench5_sql() {
  cat <<SQL
CREATE OR REPLACE TABLE bench5 (
  id INT PRIMARY KEY, name VARCHAR(32), score DOUBLE, created DATETIME, flag TINYINT);
INSERT INTO bench5
  SELECT seq, SUBSTRING(MD5(seq), 1, 8 + seq % 24), seq * 1.37 / 7,
         '2024-01-01 00:00:00' + INTERVAL seq SECOND, seq % 128
  FROM seq_1_to_$1;
SQL
}
