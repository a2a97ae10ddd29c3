// rowprobe-history: reads the statistics files rowprobe writes and shows them in the
// terminal, exports them, writes the HTML page, or judges the last runs for monitoring.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/civil_date.h"
#include "common/clock.h"
#include "common/console.h"
#include "common/local_zone.h"
#include "common/version.h"
#include "history/file_discovery.h"
#include "history/options.h"
#include "history/output_forms.h"
#include "history/platform.h"
#include "history/problem_log.h"
#include "history/query_history.h"
#include "history/statistics_reader.h"
#include "history/watchdog.h"

namespace rowprobe::history {
namespace {

// Check mode and the Prometheus file need the last runs and the 7- and 30-day medians: the
// files of the last 31 days, a day more for the zones between writer and reader.
constexpr int32_t recentDays = 32;

// Hands each accepted record to the history or the streaming writer, and each problem to the
// log.
class Dispatch : public RecordSink {
 public:
  Dispatch(const Filter& filter, ProblemLog& log, HistoryBuilder* history, FormWriter* writer)
      : filter_(filter), log_(log), history_(history), writer_(writer) {}

  void setFile(const StatisticsFileEntry& file) {
    file_ = &file;
    if (history_ != nullptr) history_->beginFile(file.probe);
  }

  void onRecord(const HeaderBlock* header, const RunRecord& record) override {
    if (!filter_.accepts(record)) return;
    if (history_ != nullptr) {
      const std::string_view problem = history_->add(header, record);
      if (!problem.empty()) log_.report(record.line, problem);
    } else {
      writer_->add(header, record, file_->path, file_->probe);
    }
  }
  void onProblem(uint64_t line, std::string_view text) override { log_.report(line, text); }

 private:
  const Filter& filter_;
  ProblemLog& log_;
  HistoryBuilder* history_;
  FormWriter* writer_;
  const StatisticsFileEntry* file_ = nullptr;
};

bool colourWanted() {
  const char* noColor = std::getenv("NO_COLOR");
  return isColourTerminal(1) && (noColor == nullptr || *noColor == '\0');
}

int failureStatus(const Options& options) {
  return options.form == OutputForm::Check ? 3 : 1;
}

int fail(const Options& options, const Status& status) {
  writeStderr("rowprobe-history: " + printable(status.text()) + "\n");
  return failureStatus(options);
}

int32_t today(int64_t nowUnix) {
  const LocalFields local = localFields(nowUnix);
  return static_cast<int32_t>(daysFromCivil(local.year, local.month, local.day));
}

// Which days' files the form opens: those --since and --until name, and for the forms that
// judge the last runs only the recent ones (and each series' two newest when it has none).
DayRange daysToOpen(const Options& options, const FormRow& row, int64_t nowUnix) {
  DayRange range;
  // A day's file may hold runs of the day before or after it in another zone's reckoning.
  if (options.filter.since) range.from = *options.filter.since - 1;
  if (options.filter.until) range.to = *options.filter.until + 1;
  if (!row.everyDay) {
    const int32_t recent = today(nowUnix) - recentDays;
    if (!range.from || *range.from < recent) range.from = recent;
    range.newestBefore = true;
  }
  return range;
}

int run(const Options& options, Watchdog& watchdog) {
  const FormRow& row = formRow(options.form);
  const int64_t nowUnix = readClock().wallSeconds;
  ProblemLog log(nullptr);
  Discovery discovery = findStatisticsFiles(options.paths, daysToOpen(options, row, nowUnix));
  for (const std::string& problem : discovery.problems) log.general(problem);
  std::vector<std::string> unreadable = discovery.unreadable;

  Result<std::unique_ptr<FormWriter>> writer = row.open(options.output);
  if (!writer.ok()) return fail(options, writer.status());
  std::unique_ptr<HistoryBuilder> history;
  if (!row.streams) history = std::make_unique<HistoryBuilder>(options.form == OutputForm::Html);

  Dispatch dispatch(options.filter, log, history.get(), writer->get());
  StatisticsReader reader;
  for (const StatisticsFileEntry& file : discovery.files) {
    log.beginFile(file.path);
    dispatch.setFile(file);
    Status status = reader.readFile(file.path, dispatch);
    if (!status.ok()) {
      log.report(0, status.text());
      unreadable.push_back(status.text());
    }
    log.endFile();
    if (history) history->endFile();
  }

  const std::vector<QueryHistory> queries =
      history ? history->finish() : std::vector<QueryHistory>();
  const FormInput input{queries,        discovery.probes, unreadable,    options.check,
                        options.output, nowUnix,          colourWanted()};
  if (!watchdog.finishing()) return failureStatus(options);  // the time-out has spoken
  FormWriter::Finished finished = (*writer)->finish(input);
  if (!finished.failure.ok()) return fail(options, finished.failure);
  return finished.exitStatus;
}

}  // namespace
}  // namespace rowprobe::history

int main(int argc, char** argv) {
  using namespace rowprobe::history;
  prepareStandardStreams();
  const std::vector<std::string> arguments = programArguments(argc, argv);
  rowprobe::Result<Options> options = parseOptions(arguments);
  if (!options.ok()) {
    rowprobe::writeStderr("rowprobe-history: " + printable(options.status().text()) +
                          "\nTry 'rowprobe-history --help'.\n");
    return usageExitStatus(arguments);
  }
  if (options->help) {
    rowprobe::writeStdout(usageText);
    return 0;
  }
  if (options->version) {
    rowprobe::writeStdout("rowprobe-history " ROWPROBE_VERSION "\n");
    return 0;
  }
  Watchdog watchdog;
  if (options->check.timeoutSeconds) watchdog.start(*options->check.timeoutSeconds);
  return run(*options, watchdog);
}
