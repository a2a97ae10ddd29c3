// The row loop keeps nothing per row but the rendered text: one reused set of value holders
// is overwritten by each scan, so the steady state allocates only new result chunks.
#include "measure/query_run.h"

#include <vector>

#include "common/clock.h"
#include "measure/render.h"
#include "measure/scan.h"
#include "measure/session_text.h"

namespace rowprobe {

namespace {

Status databaseFailure(std::string text) {
  return Status::failure(Fault::Database, std::move(text));
}

}  // namespace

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

Result<std::unique_ptr<mysql::Db>> openDatabase(const Config& config) {
  std::string error;
  std::unique_ptr<mysql::Db> db = mysql::Db::open(config.DBType, formatDsn(config), &error);
  if (!db) return databaseFailure(std::move(error));
  return db;
}

Status applyIsolationLevel(mysql::Db& db, const Config& config) {
  if (config.IsolationLevel != session_text::kReadUncommitted) return okStatus();
  if (mysql::Error failure = db.execute(session_text::kIsolationStatement)) {
    return databaseFailure(std::move(*failure));
  }
  // A connection that the pool opens anew (a retry) must run at the same level.
  db.setSessionInit(std::string(session_text::kIsolationStatement));
  return okStatus();
}

Result<QueryRun> runQuery(mysql::Db& db, const Config& config, RunMeasurement& measurement,
                          ResultData& resultData) {
  measurement.startTime = readClock();
  std::string error;
  QueryRun run;
  run.rows = db.query(config.Query, &error);
  if (!run.rows) return databaseFailure(std::move(error));
  mysql::Rows& rows = *run.rows;

  const std::vector<mysql::ColumnInfo>& columns = rows.columns();
  const size_t n = columns.size();
  std::vector<ColumnValue> values(n);
  int64_t rowCount = 0;
  while (rows.next()) {
    // A row that does not scan is neither counted nor rendered, and ends the fetch.
    run.fetch = scanRow(columns, rows.fields(), values.data());
    if (!run.fetch.ok()) break;
    for (size_t i = 0; i < n; ++i) renderValue(values[i], resultData);
    ++rowCount;
  }
  measurement.endTime = readClock();

  measurement.rowCount = rowCount;
  measurement.executionTime = durationBetween(measurement.startTime, measurement.endTime);
  measurement.executionTimeSec = durationSeconds(measurement.executionTime);
  if (run.fetch.ok() && !rows.error().empty()) {
    run.fetch = Status::failure(Fault::Fetch, rows.error());
  }
  return run;
}

}  // namespace rowprobe
