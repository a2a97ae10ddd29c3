// One start of the program is one run; this body is the stage order.
#include <memory>
#include <new>

#include "common/console.h"
#include "config/config.h"
#include "measure/fingerprint.h"
#include "measure/query_run.h"
#include "measure/result_data.h"
#include "measure/run_measurement.h"
#include "report/console_report.h"
#include "report/statistics_file.h"
#include "run/banner.h"
#include "run/fatal.h"
#include "run/process_setup.h"
#include "run/release_list.h"

namespace rowprobe {
namespace {

// Returns the configuration, or ends the run (status 0 after writing the default file).
Config configurationStage() {
  if (!configExists(configFileName)) {
    if (auto error = writeDefaultConfig(configFileName)) fatalStop(*error);
    writeStdout(std::string("Config file ") + configFileName + " created with default settings.\n");
    std::exit(0);
  }
  ConfigResult result = readConfig(configFileName);
  if (!result.config) fatalStop(result.error);
  return std::move(*result.config);
}

int run() {
  prepareProcess();
  printBanner();
  const Config config = configurationStage();

  ReleaseList releases;
  std::unique_ptr<mysql::Db> db = openDatabase(config, releases);

  RunMeasurement measurement;
  measurement.queryHashString = fingerprint(config.Query);

  ResultData resultData;
  std::unique_ptr<mysql::Rows> rows = runQuery(*db, config, measurement, resultData, releases);

  measurement.resultHashString = fingerprint(resultData);
  resultData.clear();

  printReport(config, measurement);
  std::unique_ptr<StatisticsFile> statistics = appendStatistics(config, measurement, releases);

  releases.runAll();

  // Failures that the run carried through to here must still not look like success.
  int status = 0;
  if (!measurement.fetchError.empty()) {
    writeFailureLine(measurement.fetchError);
    status = 1;
  }
  if (auto failure = statistics->failure()) {
    writeFailureLine(*failure);
    status = 1;
  }
  return status;
}

}  // namespace
}  // namespace rowprobe

int main() {
  try {
    return rowprobe::run();
  } catch (const std::bad_alloc&) {
    rowprobe::fatalStop("out of memory: the result set does not fit in memory");
  }
}
