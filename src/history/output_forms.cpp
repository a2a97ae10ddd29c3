// The rows of the output forms and their writers.
#include "history/output_forms.h"

#include "common/console.h"
#include "history/history_page.h"
#include "history/output_file.h"
#include "history/problem_log.h"
#include "history/prometheus_text.h"
#include "history/run_export.h"
#include "history/terminal_view.h"

namespace rowprobe::history {
namespace {

// Builds the result of each output form behind one interface, with a table that ties a form to its
// properties and to the function that opens its writer. The caller opens the writer before reading
// any statistics file, so an output that cannot be created fails early. JSON and CSV are exported
// record by record through add(); the other writers do all their work in finish(), from the
// collected histories. finish() hands back the exit status and, for a failed write, the Status to
// report.
class TextWriter : public FormWriter {
 public:
  Finished finish(const FormInput& in) override {
    writeStdout(renderTerminalView(in.queries, in.colour));
    return {};
  }
};

class ExportWriter : public FormWriter {
 public:
  ExportWriter(OutputForm form, std::unique_ptr<Output> output)
      : output_(std::move(output)), exporter_(form, *output_) {}
  void add(const HeaderBlock* header, const RunRecord& record, std::string_view file,
           std::string_view probe) override {
    exporter_.add(header, record, file, probe);
  }
  Finished finish(const FormInput&) override {
    Status status = output_->commit();
    // Braces evaluate left to right, so ok() is read before status is moved away.
    return {status.ok() ? 0 : 1, std::move(status)};
  }

 private:
  // Must stay declared before exporter_, whose constructor is given *output_.
  std::unique_ptr<Output> output_;
  RunExporter exporter_;
};

class PrometheusWriter : public FormWriter {
 public:
  explicit PrometheusWriter(std::unique_ptr<Output> output) : output_(std::move(output)) {}
  Finished finish(const FormInput& in) override {
    output_->write(renderPrometheus(in.queries, in.probes));
    Status status = output_->commit();
    return {status.ok() ? 0 : 1, std::move(status)};
  }

 private:
  std::unique_ptr<Output> output_;
};

class HtmlWriter : public FormWriter {
 public:
  Finished finish(const FormInput& in) override {
    Status status = writeHistoryPage(in.output, in.queries);
    if (!status.ok()) return {1, std::move(status)};
    writeStdout("HTML report written to " + printable(in.output) + "\n");
    return {};
  }
};

// The outcome's state is used directly as the process's exit status, so its numeric values matter
// to the monitoring system.
class CheckWriter : public FormWriter {
 public:
  Finished finish(const FormInput& in) override {
    const CheckOutcome outcome =
        runCheck({in.queries, in.probes, in.unreadable, in.nowUnix}, in.check);
    writeStdout(outcome.text);
    return {static_cast<int>(outcome.state), okStatus()};
  }
};

// Ignores the path: these writers open nothing up front, and HtmlWriter takes its file name from
// the input of finish().
template <typename Writer>
Result<std::unique_ptr<FormWriter>> plain(const std::string&) {
  return std::unique_ptr<FormWriter>(new Writer());
}

// The form is a template argument so that the JSON and CSV rows can each hold a plain function
// pointer of the same signature.
template <OutputForm form>
Result<std::unique_ptr<FormWriter>> exported(const std::string& path) {
  Result<std::unique_ptr<Output>> opened = Output::open(path);
  if (!opened.ok()) return opened.status();
  return std::unique_ptr<FormWriter>(new ExportWriter(form, std::move(*opened)));
}

Result<std::unique_ptr<FormWriter>> prometheus(const std::string& path) {
  Result<std::unique_ptr<Output>> opened = Output::open(path);
  if (!opened.ok()) return opened.status();
  return std::unique_ptr<FormWriter>(new PrometheusWriter(std::move(*opened)));
}

// The two flags are streams, then everyDay. The row order is also the order of names in the
// messages of parseOptions.
constexpr FormRow rows[] = {
    {OutputForm::Text, "text", "--format text", false, true, OutputFile::Refused,
     plain<TextWriter>},
    {OutputForm::Json, "json", "--format json", true, true, OutputFile::Optional,
     exported<OutputForm::Json>},
    {OutputForm::Csv, "csv", "--format csv", true, true, OutputFile::Optional,
     exported<OutputForm::Csv>},
    {OutputForm::Prometheus, "prometheus", "--format prometheus", false, false,
     OutputFile::Optional, prometheus},
    {OutputForm::Html, "html", "--html FILE", false, true, OutputFile::Own, plain<HtmlWriter>},
    {OutputForm::Check, "check", "--check", false, false, OutputFile::Refused, plain<CheckWriter>},
};

}  // namespace

std::span<const FormRow> outputForms() {
  return rows;
}

const FormRow& formRow(OutputForm form) {
  for (const FormRow& row : rows)
    if (row.form == form) return row;
  return rows[0];
}

}  // namespace rowprobe::history
