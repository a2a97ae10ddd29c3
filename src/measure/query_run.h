// The database session and the one timed run of the configured query.
#pragma once

#include <memory>
#include <string>

#include "config/config.h"
#include "measure/result_data.h"
#include "measure/run_measurement.h"
#include "mysql/client.h"
#include "run/release_list.h"

namespace rowprobe {

// "user:password@tcp(server:port)/database", nothing escaped.
std::string formatDsn(const Config& config);

// Opens the handle (release action: close it) and, for exactly "READ UNCOMMITTED", switches
// the session to that level. Any failure ends the run through fatalStop.
std::unique_ptr<mysql::Db> openDatabase(const Config& config, ReleaseList& releases);

// Sends the query inside the timed window, renders every value of every row into
// resultData and counts the rows. A failed query ends the run through fatalStop; a failure
// while fetching ends the loop and is left in measurement.fetchError. Returns the cursor,
// whose release action (close it) is registered.
std::unique_ptr<mysql::Rows> runQuery(mysql::Db& db, const Config& config,
                                      RunMeasurement& measurement, ResultData& resultData,
                                      ReleaseList& releases);

}  // namespace rowprobe
