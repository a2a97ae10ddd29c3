// The row loop keeps nothing per row: one reused set of value holders is overwritten by each
// scan and the rendered text streams into its checksum, so the steady state allocates nothing.
#include "measure/query_run.h"

#include <vector>

#include "common/clock.h"
#include "common/console.h"
#include "common/time_stamp.h"
#include "measure/render.h"
#include "measure/scan.h"
#include "measure/session_text.h"

namespace rowprobe {

namespace {

Status databaseFailure(std::string text) {
  return Status::failure(std::move(text));
}

// The client's diagnostics on standard error, one write per line:
// "[mysql] YYYY/MM/DD HH:MM:SS text".
void writeDiagnostic(std::string_view text) {
  std::string line = "[mysql] ";
  line += localStampNow();
  line += ' ';
  line += text;
  line += '\n';
  writeStderr(line);
}

}  // namespace

std::string formatDsn(const Config& config) {
  std::string dsn = config.User;
  dsn += ':';
  dsn += config.Password;
  if (config.Server.starts_with('/')) {
    // The path of the server's Unix socket; the port has no meaning there.
    dsn += "@unix(";
    dsn += config.Server;
  } else {
    dsn += "@tcp(";
    dsn += config.Server;
    dsn += ':';
    dsn += std::to_string(config.Port);
  }
  dsn += ")/";
  dsn += config.Database;
  return dsn;
}

Result<std::unique_ptr<mysql::Db>> openDatabase(const Config& config) {
  mysql::Result<std::unique_ptr<mysql::Db>> db =
      mysql::Db::open(config.DBType, formatDsn(config),
                      mysql::ClientSetup{writeDiagnostic, std::string(session_text::kClientName)});
  if (!db.ok()) return databaseFailure(db.status().text());
  return std::move(db).value();
}

Status applyIsolationLevel(mysql::Db& db, const Config& config) {
  if (config.IsolationLevel != session_text::kReadUncommitted) return okStatus();
  mysql::Status isolation = db.execute(session_text::kIsolationStatement);
  if (!isolation.ok()) return databaseFailure(isolation.text());
  // A connection that the pool opens anew (a retry) must run at the same level.
  db.setSessionInit(std::string(session_text::kIsolationStatement));
  return okStatus();
}

Result<QueryRun> runQuery(mysql::Db& db, const Config& config, RunMeasurement& measurement,
                          ResultChecksum& resultData) {
  measurement.startTime = readClock();
  mysql::Result<std::unique_ptr<mysql::Rows>> queried = db.query(config.Query);
  if (!queried.ok()) return databaseFailure(queried.status().text());
  QueryRun run;
  run.rows = std::move(queried).value();
  mysql::Rows& rows = *run.rows;

  const std::vector<mysql::ColumnInfo>& columns = rows.columns();
  const size_t n = columns.size();
  std::vector<ColumnValue> values(n);
  int64_t rowCount = 0;
  mysql::Status fetchFailure;
  for (;;) {
    mysql::Fetch fetch = rows.next();
    if (!fetch.row()) {
      fetchFailure = std::move(fetch).status();
      break;
    }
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
  if (run.fetch.ok() && !fetchFailure.ok()) {
    run.fetch = Status::failure(fetchFailure.text());
  }
  return run;
}

}  // namespace rowprobe
