// The row loop keeps nothing per row but the rendered text: one reused set of value holders
// is overwritten by each scan, so the steady state allocates only new result chunks.
#include "measure/query_run.h"

#include <vector>

#include "common/clock.h"
#include "common/console.h"
#include "common/time_stamp.h"
#include "measure/render.h"
#include "measure/scan.h"
#include "measure/session_text.h"
#include "run/fatal.h"

namespace rowprobe {
namespace {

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
  dsn += "@tcp(";
  dsn += config.Server;
  dsn += ':';
  dsn += std::to_string(config.Port);
  dsn += ")/";
  dsn += config.Database;
  return dsn;
}

std::unique_ptr<mysql::Db> openDatabase(const Config& config, ReleaseList& releases) {
  mysql::Result<std::unique_ptr<mysql::Db>> opened =
      mysql::Db::open(config.DBType, formatDsn(config), mysql::ClientSetup{writeDiagnostic});
  if (!opened.ok()) fatalStop(opened.status().text());
  std::unique_ptr<mysql::Db> db = std::move(opened).value();
  mysql::Db* handle = db.get();
  releases.add([handle] { (void)handle->close(); });

  if (config.IsolationLevel == session_text::kReadUncommitted) {
    mysql::Status isolation = db->execute(session_text::kIsolationStatement);
    if (!isolation.ok()) fatalStop(isolation.text());
    // A connection that the pool opens anew (a retry) must run at the same level.
    db->setSessionInit(std::string(session_text::kIsolationStatement));
  }
  return db;
}

std::unique_ptr<mysql::Rows> runQuery(mysql::Db& db, const Config& config,
                                      RunMeasurement& measurement, ResultData& resultData,
                                      ReleaseList& releases) {
  measurement.startTime = readClock();
  mysql::Result<std::unique_ptr<mysql::Rows>> queried = db.query(config.Query);
  if (!queried.ok()) fatalStop(queried.status().text());
  std::unique_ptr<mysql::Rows> rows = std::move(queried).value();
  mysql::Rows* cursor = rows.get();
  releases.add([cursor] { (void)cursor->close(); });

  const std::vector<mysql::ColumnInfo>& columns = rows->columns();
  const size_t n = columns.size();
  std::vector<ColumnValue> values(n);
  std::string scanError;
  std::string fetchError;
  int64_t rowCount = 0;
  for (;;) {
    mysql::Fetch fetch = rows->next();
    if (!fetch.row()) {
      fetchError = fetch.status().text();
      break;
    }
    // A row that does not scan is neither counted nor rendered, and ends the fetch.
    if (!scanRow(columns, rows->fields(), values.data(), &scanError)) break;
    for (size_t i = 0; i < n; ++i) renderValue(values[i], resultData);
    ++rowCount;
  }
  measurement.endTime = readClock();

  measurement.rowCount = rowCount;
  measurement.executionTime = durationBetween(measurement.startTime, measurement.endTime);
  measurement.executionTimeSec = durationSeconds(measurement.executionTime);
  measurement.fetchError = scanError.empty() ? fetchError : scanError;
  return rows;
}

}  // namespace rowprobe
