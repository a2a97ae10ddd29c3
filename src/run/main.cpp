// One start of the program is one run; this body is the stage order.
#include <initializer_list>
#include <memory>
#include <new>

#include "common/console.h"
#include "common/run_measurement.h"
#include "common/status.h"
#include "config/config_stage.h"
#include "measure/fingerprint.h"
#include "measure/query_run.h"
#include "measure/result_checksum.h"
#include "mysql/crypto_init.h"
#include "report/console_report.h"
#include "report/statistics_file.h"
#include "run/banner.h"
#include "run/fatal.h"
#include "run/process_setup.h"
#include "run/release_list.h"

namespace rowprobe {
namespace {

// A stage whose failure ends the run: the fatal line, status 1, nothing released.
void stopOnFailure(const Status& status) {
  if (!status.ok()) fatalStop(status.text());
}
template <typename T>
T takeOrStop(Result<T> result) {
  stopOnFailure(result.status());
  return std::move(result).value();
}

// Failures the run carried to its end are reported after the release actions, each in its
// own fatal line, and make the status 1.
int carriedFailures(std::initializer_list<const Status*> carried) {
  int status = 0;
  for (const Status* failure : carried) {
    if (failure->ok()) continue;
    writeFailureLine(failure->text());
    status = 1;
  }
  return status;
}

// Memory ran out: stop where it happened rather than unwinding, since destructors on the
// way up would close the handle (a quit sent to the server) and the statistics file. The
// reserve gives the fatal line the little memory it needs.
char* memoryReserve = new char[64 * 1024];
void outOfMemory() {
  delete[] memoryReserve;
  memoryReserve = nullptr;
  std::set_new_handler(nullptr);
  fatalStop("out of memory: a row of the result does not fit in memory");
}

int run() {
  prepareProcess();
  printBanner();
  const ConfigStage stage = takeOrStop(configurationStage(configFileName));
  if (stage.createdDefault) {
    writeStdout(defaultCreatedNotice(configFileName));
    return 0;
  }
  const Config& config = stage.config;

  // Before the first clock reading, so the crypto libraries' set-up never lands in the window.
  mysql::prepareCrypto();
  ReleaseList releases;
  std::unique_ptr<mysql::Db> db = takeOrStop(openDatabase(config));
  releases.add([&db] { (void)db->close(); });
  stopOnFailure(applyIsolationLevel(*db, config));

  RunMeasurement measurement;
  measurement.queryHashString = fingerprint(config.Query);

  ResultChecksum resultData;
  QueryRun query = takeOrStop(runQuery(*db, config, measurement, resultData));
  releases.add([&query] { (void)query.rows->close(); });

  measurement.resultHashString = fingerprint(resultData);

  printReport(config, measurement);
  std::unique_ptr<StatisticsFile> statistics = takeOrStop(appendStatistics(config, measurement));
  // Registered in this order so that at the end the buffer is flushed before the close.
  releases.add([&statistics] { statistics->close(); });
  releases.add([&statistics] { statistics->flush(); });

  releases.runAll();

  // Failures that the run carried through to here must still not look like success.
  const Status written = statistics->outcome();
  return carriedFailures({&query.fetch, &written});
}

}  // namespace
}  // namespace rowprobe

int main() {
  std::set_new_handler(rowprobe::outOfMemory);
  return rowprobe::run();
}
