// The day's statistics file of a query: opened for appending, a header block when it is
// empty, then one record per run. Flushed and closed by the run's release actions.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/run_measurement.h"
#include "common/status.h"
#include "config/config.h"
#include "report/append_file.h"
#include "report/csv_writer.h"

namespace rowprobe {

class StatisticsFile {
 public:
  StatisticsFile(int fd, std::string name);

  void writeHeader(const Config& config, const RunMeasurement& measurement);
  void writeRecord(const Config& config, const RunMeasurement& measurement);

  void flush() { writer_.flush(); }  // release action 4
  void close() { file_.close(); }    // release action 3

  // After the release actions: the first failed write or close, if any.
  Status outcome() const;

 private:
  AppendFile file_;
  CsvWriter writer_;
};

// "rowprobe_<query fingerprint>_<local start date>.csv"
std::string statisticsFileName(const RunMeasurement& measurement);

// Opens the file, writes the header when the file is empty and the run's record into the
// writer's buffer. Fails only when the file cannot be opened; the caller flushes and closes
// the file at the end of the run.
Result<std::unique_ptr<StatisticsFile>> appendStatistics(const Config& config,
                                                         const RunMeasurement& measurement);

}  // namespace rowprobe
