// The console report: each line is formed whole and written in one call.
#include "report/console_report.h"

#include <string>
#include <string_view>

#include "common/console.h"
#include "report/report_format.h"
#include "report/time_text.h"

namespace rowprobe {
namespace {

// The label brings its own separator, so nothing is put between it and the value.
void writeLine(std::string_view label, std::string_view value) {
  std::string line;
  // The 1 is for the line feed: "Number of Rows Returned: " with "42" reserves 25 + 2 + 1 = 28
  // bytes, so the appends below never reallocate.
  line.reserve(label.size() + value.size() + 1);
  line += label;
  line += value;
  line += '\n';
  writeStdout(line);
}

}  // namespace

void printReport(const Config& config, const RunMeasurement& m) {
  using namespace report_format;
  writeLine(startTimeLabel, formatFullTime(m.startTime));
  writeLine(endTimeLabel, formatFullTime(m.endTime));
  writeLine(executionTimeLabel, formatDuration(m.executionTime));
  // Taken from its own field, not derived from executionTime here, so whoever fills the
  // measurement must keep the two in step.
  writeLine(executionSecondsLabel, formatSeconds(m.executionTimeSec));
  writeLine(queryHashLabel, m.queryHashString);
  writeLine(resultHashLabel, m.resultHashString);
  writeLine(rowCountLabel, std::to_string(m.rowCount));
  writeLine(isolationLevelLabel, config.IsolationLevel);
}

}  // namespace rowprobe
