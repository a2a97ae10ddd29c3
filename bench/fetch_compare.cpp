// Baseline for the end-to-end fetch: the same query through the MariaDB C client library.
//   fetch_compare time   HOST PORT USER PASSWORD DATABASE QUERY
//     connects, switches the session to READ UNCOMMITTED, then times from before the query
//     is sent to after the last row is fetched, rendering nothing: "ns=<n> rows=<n>".
//   fetch_compare render HOST PORT USER PASSWORD DATABASE QUERY
//     fetches the same way and renders every value as the program does, untimed:
//     "rows=<n> size=<bytes of rendered text> fingerprint=<text>".
//   fetch_compare connect HOST PORT USER PASSWORD DATABASE QUERY
//     times connecting and logging in, the query and storing its whole result, as a run
//     without the isolation statement does in its window: "ns=<n> rows=<n>".
// With FETCH_COMPARE_TLS=1 in the environment the connection must use TLS (no certificate
// check, as ssl-mode=REQUIRED); "time" then also prints the cipher as "cipher=<name>".
#include <mysql.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "measure/fingerprint.h"
#include "measure/render.h"
#include "measure/result_checksum.h"
#include "measure/scan.h"

namespace {

long long monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

[[noreturn]] void fail(MYSQL* db, const char* what) {
  std::fprintf(stderr, "fetch_compare: %s: %s\n", what, db ? mysql_error(db) : "");
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr,
                 "usage: fetch_compare time|render|connect HOST PORT USER PASSWORD DB QUERY\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::string query = argv[7];

  MYSQL* db = mysql_init(nullptr);
  if (db == nullptr) fail(nullptr, "mysql_init");
  mysql_options(db, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  const char* tls = std::getenv("FETCH_COMPARE_TLS");
  const bool useTls = tls != nullptr && std::strcmp(tls, "1") == 0;
  if (useTls) {
    my_bool on = 1;
    my_bool off = 0;
    mysql_options(db, MYSQL_OPT_SSL_ENFORCE, &on);
    mysql_options(db, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &off);
  }
  const long long connectStart = monotonicNs();
  if (!mysql_real_connect(db, argv[2], argv[4], argv[5], argv[6],
                          static_cast<unsigned>(std::atoi(argv[3])), nullptr, 0))
    fail(db, "connect");
  if (mode == "connect") {
    if (mysql_real_query(db, query.data(), query.size()) != 0) fail(db, "query");
    MYSQL_RES* stored = mysql_store_result(db);
    const long long end = monotonicNs();
    if (mysql_errno(db) != 0) fail(db, "store");
    std::printf("ns=%lld rows=%llu\n", end - connectStart,
                stored ? static_cast<unsigned long long>(mysql_num_rows(stored)) : 0ull);
    if (stored != nullptr) mysql_free_result(stored);
    mysql_close(db);
    return 0;
  }
  const char* isolation = "SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED";
  if (mysql_real_query(db, isolation, std::strlen(isolation)) != 0) fail(db, "isolation");

  const long long start = monotonicNs();
  if (mysql_real_query(db, query.data(), query.size()) != 0) fail(db, "query");
  MYSQL_RES* result = mysql_use_result(db);
  long long rows = 0;

  if (mode == "time") {
    if (result != nullptr) {
      while (mysql_fetch_row(result) != nullptr) ++rows;
    }
    const long long end = monotonicNs();
    if (mysql_errno(db) != 0) fail(db, "fetch");
    std::printf("ns=%lld rows=%lld", end - start, rows);
    if (useTls)
      std::printf(" cipher=%s", mysql_get_ssl_cipher(db) ? mysql_get_ssl_cipher(db) : "none");
    std::printf("\n");
  } else {
    rowprobe::ResultChecksum data;
    if (result != nullptr) {
      const unsigned n = mysql_num_fields(result);
      MYSQL_FIELD* defs = mysql_fetch_fields(result);
      std::vector<mysql::ColumnInfo> columns(n);
      for (unsigned i = 0; i < n; ++i) {
        columns[i].name = defs[i].name;
        columns[i].type = static_cast<mysql::ColumnType>(defs[i].type);
        columns[i].flags = static_cast<uint16_t>(defs[i].flags);
      }
      std::vector<mysql::Field> fields(n);
      std::vector<rowprobe::ColumnValue> values(n);
      while (MYSQL_ROW row = mysql_fetch_row(result)) {
        unsigned long* lengths = mysql_fetch_lengths(result);
        for (unsigned i = 0; i < n; ++i) fields[i] = {row[i], lengths[i], row[i] == nullptr};
        if (rowprobe::Status s = rowprobe::scanRow(columns, fields, values.data()); !s.ok()) {
          std::fprintf(stderr, "fetch_compare: %s\n", s.text().c_str());
          return 1;
        }
        for (const auto& v : values) rowprobe::renderValue(v, data);
        ++rows;
      }
    }
    if (mysql_errno(db) != 0) fail(db, "fetch");
    std::printf("rows=%lld size=%llu fingerprint=%s\n", rows,
                static_cast<unsigned long long>(data.size()), rowprobe::fingerprint(data).c_str());
  }
  if (result != nullptr) mysql_free_result(result);
  mysql_close(db);
  return 0;
}
