// rowprobe-history: reads the statistics files rowprobe writes and shows them in the
// terminal, exports them, writes the HTML page, or judges the last runs for monitoring.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/version.h"
#include "history/check_mode.h"
#include "history/file_discovery.h"
#include "history/history_page.h"
#include "history/options.h"
#include "history/output_file.h"
#include "history/platform.h"
#include "history/problem_log.h"
#include "history/prometheus_text.h"
#include "history/query_history.h"
#include "history/run_export.h"
#include "history/statistics_reader.h"
#include "history/terminal_view.h"

namespace rowprobe::history {
namespace {

// Hands each accepted record to the history or the export, and each problem to the log.
class Dispatch : public RecordSink {
 public:
  Dispatch(const Filter& filter, ProblemLog& log, HistoryBuilder* history, RunExporter* exporter)
      : filter_(filter), log_(log), history_(history), exporter_(exporter) {}

  void setFile(const std::string& name) { file_ = name; }

  void onRecord(const HeaderBlock* header, const RunRecord& record) override {
    if (!filter_.accepts(record)) return;
    if (history_ != nullptr) {
      const std::string_view problem = history_->add(header, record);
      if (!problem.empty()) log_.report(record.line, problem);
    }
    if (exporter_ != nullptr) exporter_->add(header, record, file_);
  }
  void onProblem(uint64_t line, std::string_view text) override { log_.report(line, text); }

 private:
  const Filter& filter_;
  ProblemLog& log_;
  HistoryBuilder* history_;
  RunExporter* exporter_;
  std::string file_;
};

bool colourWanted() {
  const char* noColor = std::getenv("NO_COLOR");
  return isColourTerminal(1) && (noColor == nullptr || *noColor == '\0');
}

int fail(const Options& options, const Status& status) {
  writeStderr("rowprobe-history: " + printable(status.text()) + "\n");
  return options.form == OutputForm::Check ? 3 : 1;
}

int run(const Options& options) {
  ProblemLog log(nullptr);
  Discovery discovery = findStatisticsFiles(options.paths);
  std::vector<std::string> unreadable = discovery.unreadable;
  for (const std::string& problem : discovery.problems) log.general(problem);

  std::unique_ptr<Output> output;
  std::unique_ptr<RunExporter> exporter;
  std::unique_ptr<HistoryBuilder> history;
  if (options.form == OutputForm::Json || options.form == OutputForm::Csv) {
    Result<std::unique_ptr<Output>> opened = Output::open(options.output);
    if (!opened.ok()) return fail(options, opened.status());
    output = std::move(*opened);
    exporter = std::make_unique<RunExporter>(
        options.form == OutputForm::Json ? ExportFormat::Json : ExportFormat::Csv, *output);
  } else {
    history = std::make_unique<HistoryBuilder>(options.form == OutputForm::Html);
  }

  Dispatch dispatch(options.filter, log, history.get(), exporter.get());
  StatisticsReader reader;
  for (const StatisticsFileEntry& file : discovery.files) {
    log.beginFile(file.path);
    dispatch.setFile(file.path);
    Status status = reader.readFile(file.path, dispatch);
    if (!status.ok()) {
      log.report(0, status.text());
      unreadable.push_back(status.text());
    }
    log.endFile();
    if (history) history->endFile();
  }

  if (exporter) {
    Status status = output->commit();
    return status.ok() ? 0 : fail(options, status);
  }
  const std::vector<QueryHistory> queries = history->finish();
  switch (options.form) {
    case OutputForm::Terminal:
      writeStdout(renderTerminalView(queries, colourWanted()));
      return 0;
    case OutputForm::Check: {
      const CheckOutcome outcome = runCheck(queries, options.check, unreadable);
      writeStdout(outcome.text);
      return static_cast<int>(outcome.state);
    }
    case OutputForm::Prometheus: {
      Result<std::unique_ptr<Output>> opened = Output::open(options.output);
      if (!opened.ok()) return fail(options, opened.status());
      (*opened)->write(renderPrometheus(queries));
      Status status = (*opened)->commit();
      return status.ok() ? 0 : fail(options, status);
    }
    case OutputForm::Html: {
      Status status = writeHistoryPage(options.output, queries);
      if (!status.ok()) return fail(options, status);
      writeStdout("HTML report written to " + printable(options.output) + "\n");
      return 0;
    }
    case OutputForm::Json:
    case OutputForm::Csv:
      break;
  }
  return 0;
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
  return run(*options);
}
