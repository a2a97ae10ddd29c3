// The statistics stage: file name, open, header block and data record.
#include "report/statistics_file.h"

#include <sys/stat.h>

#include <string_view>
#include <vector>

#include "common/file_system.h"
#include "common/statistics_format.h"
#include "report/time_text.h"

namespace rowprobe {

using namespace statistics_format;

// writer_ keeps a reference to file_, so file_ must stay declared before it and the object must
// stay at one address.
StatisticsFile::StatisticsFile(int fd, std::string name)
    : file_(fd, std::move(name)), writer_(file_) {}

void StatisticsFile::writeHeader(const Config& config, const RunMeasurement& m) {
  const std::string server = std::string(serverPrefix) + config.Server + std::string(fieldEnd);
  const std::string database =
      std::string(databasePrefix) + config.Database + std::string(fieldEnd);
  const std::string startingFrom =
      std::string(startingFromPrefix) + formatDateAndSecond(m.startTime);
  // The indent and the query form one CSV field: for SELECT a, b the comma puts the whole line,
  // indent included, between double quotes.
  const std::string query = std::string(queryIndent) + config.Query;

  writer_.writeRecord({headerRule});
  writer_.writeRecord({headerSentence});
  writer_.writeRecord({server});
  writer_.writeRecord({database});
  writer_.writeRecord({startingFrom});
  writer_.writeRecord({sqlQueryLine});
  writer_.writeRecord({query});
  writer_.writeRecord({headerRule});
  // No fields yields a lone line feed, the blank line before the column names.
  writer_.writeRecord({});
  writer_.writeRecord(std::vector<std::string_view>(columnNames.begin(), columnNames.end()));
}

void StatisticsFile::writeRecord(const Config& config, const RunMeasurement& m) {
  const std::string rows = std::to_string(m.rowCount);
  const std::string duration = formatDuration(m.executionTime);
  const std::string seconds = formatSeconds(m.executionTimeSec);
  const std::string start = formatRfc3339(m.startTime);
  const std::string end = formatRfc3339(m.endTime);
  // Values match columnNames by position alone, so a change to either order must be made in both.
  // The views need to last only for this call, which copies their bytes.
  writer_.writeRecord({rows, m.queryHashString, m.resultHashString, duration, seconds, start, end,
                       config.IsolationLevel});
}

// Only the start time counts: a run that passes midnight stays in the file of the day it began.
std::string statisticsFileName(const RunMeasurement& m) {
  std::string name(fileNamePrefix);
  name += m.queryHashString;
  name += fileNameSeparator;
  name += formatDate(m.startTime);
  name += fileNameSuffix;
  return name;
}

// Bytes still in the writer's buffer have not been tried yet, so this is final only after flush
// and then close; close does not empty the buffer.
Status StatisticsFile::outcome() const {
  return file_.status();
}

Result<std::unique_ptr<StatisticsFile>> appendStatistics(const Config& config,
                                                         const RunMeasurement& m) {
  const std::string name = statisticsFileName(m);
  const Result<int> fd = openForAppend(name, 0644);
  if (!fd.ok()) return fd.status();

  // The new object owns the descriptor from here and closes it when destroyed; the size check
  // below only borrows it.
  auto file = std::make_unique<StatisticsFile>(*fd, name);
  // The size of the open file itself; when it cannot be read the header is skipped.
  struct stat st {};
  if (fileOps().fstat(*fd, &st) == 0 && st.st_size == 0) file->writeHeader(config, m);
  // A write happens here only if the buffer reaches 4096 bytes; its failure is not returned but
  // kept for outcome().
  file->writeRecord(config, m);
  return file;
}

}  // namespace rowprobe
