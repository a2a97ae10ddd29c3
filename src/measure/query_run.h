// The database session and the one timed run of the configured query. Each stage returns
// what it obtained or why it failed; the run decides what a failure means.
#pragma once

#include <memory>
#include <string>

#include "common/run_measurement.h"
#include "common/status.h"
#include "config/config.h"
#include "measure/result_checksum.h"
#include "mysql/client.h"

namespace rowprobe {

// "user:password@tcp(server:port)/database", nothing escaped; a server that begins with "/"
// is the path of its Unix socket: "user:password@unix(/path)/database".
std::string formatDsn(const Config& config);

// Opens the handle; no connection is made yet. The client's diagnostic lines go to
// standard error as "[mysql] YYYY/MM/DD HH:MM:SS text".
Result<std::unique_ptr<mysql::Db>> openDatabase(const Config& config);

// For exactly "READ UNCOMMITTED", switches the session to that level, which makes the
// first connection, and keeps the level for any connection a retry opens later.
Status applyIsolationLevel(mysql::Db& db, const Config& config);

// What the timed run leaves to the run: the cursor to release, and why the rows stopped
// arriving part-way when they did (the report and record are still written).
struct QueryRun {
  std::unique_ptr<mysql::Rows> rows;
  Status fetch;
};

// Sends the query inside the timed window, renders every value of every row into
// resultData and counts the rows into measurement. Fails only when the query is refused.
Result<QueryRun> runQuery(mysql::Db& db, const Config& config, RunMeasurement& measurement,
                          ResultChecksum& resultData);

}  // namespace rowprobe
