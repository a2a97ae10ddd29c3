// The row loop keeps nothing per row: one reused set of value holders is overwritten by each
// scan and the rendered text streams into its checksum, so the steady state allocates nothing.
#include "measure/query_run.h"

#include <vector>

#include "measure/render.h"
#include "measure/scan.h"
#include "measure/session_text.h"
#include "common/clock.h"
#include "run/fatal.h"

namespace rowprobe {

std::string formatDsn(const Config& config) {
  std::string dsn = config.User;
  dsn += ':';
  dsn += config.Password;
  dsn += "@tcp(";
  dsn += config.Server;
  dsn += ':';
  dsn += std::to_string(config.Port);
  dsn += ")/";
  dsn += config.Database;
  return dsn;
}

std::unique_ptr<mysql::Db> openDatabase(const Config& config, ReleaseList& releases) {
  std::string error;
  std::unique_ptr<mysql::Db> db = mysql::Db::open(config.DBType, formatDsn(config), &error);
  if (!db) fatalStop(error);
  mysql::Db* handle = db.get();
  releases.add([handle] { (void)handle->close(); });

  if (config.IsolationLevel == session_text::kReadUncommitted) {
    if (mysql::Error failure = db->execute(session_text::kIsolationStatement)) fatalStop(*failure);
    // A connection that the pool opens anew (a retry) must run at the same level.
    db->setSessionInit(std::string(session_text::kIsolationStatement));
  }
  return db;
}

std::unique_ptr<mysql::Rows> runQuery(mysql::Db& db, const Config& config,
                                      RunMeasurement& measurement, ResultData& resultData,
                                      ReleaseList& releases) {
  measurement.startTime = readClock();
  std::string error;
  std::unique_ptr<mysql::Rows> rows = db.query(config.Query, &error);
  if (!rows) fatalStop(error);
  mysql::Rows* cursor = rows.get();
  releases.add([cursor] { (void)cursor->close(); });

  const std::vector<mysql::ColumnInfo>& columns = rows->columns();
  const size_t n = columns.size();
  std::vector<ColumnValue> values(n);
  std::string scanError;
  int64_t rowCount = 0;
  while (rows->next()) {
    // A row that does not scan is neither counted nor rendered, and ends the fetch.
    if (!scanRow(columns, rows->fields(), values.data(), &scanError)) break;
    for (size_t i = 0; i < n; ++i) renderValue(values[i], resultData);
    ++rowCount;
  }
  measurement.endTime = readClock();

  measurement.rowCount = rowCount;
  measurement.executionTime = durationBetween(measurement.startTime, measurement.endTime);
  measurement.executionTimeSec = durationSeconds(measurement.executionTime);
  measurement.fetchError = scanError.empty() ? rows->error() : scanError;
  return rows;
}

}  // namespace rowprobe
