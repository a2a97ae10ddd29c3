// The output forms of rowprobe-history, one row each: its name, the option that picks it,
// whether it is written run by run while the files stream by or from the histories at the
// end, what --output means for it, and its writer. The options parser reads its choices
// here, and the help text and the reference table list the same rows.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "history/check_mode.h"
#include "history/query_history.h"
#include "history/statistics_reader.h"

namespace rowprobe::history {

enum class OutputForm { Text, Json, Csv, Prometheus, Html, Check };

// What --output FILE means for a form.
enum class OutputFile {
  Refused,   // the form writes to standard output only
  Optional,  // standard output unless --output names a file
  Own,       // the form's own option names the file (--html FILE)
};

// What a form's writer is given once the files are read.
struct FormInput {
  const std::vector<QueryHistory>& queries;  // empty for a streaming form
  const std::vector<std::string>& probes;
  const std::vector<std::string>& unreadable;
  const CheckOptions& check;
  const std::string& output;  // the file, or empty for standard output
  int64_t nowUnix = 0;
  bool colour = false;
};

// A form's writer: streaming forms take each run as it is read; every form finishes with
// the exit status and the failure that goes to standard error, if any.
class FormWriter {
 public:
  virtual ~FormWriter() = default;
  virtual void add(const HeaderBlock*, const RunRecord&, std::string_view /*file*/,
                   std::string_view /*probe*/) {}
  struct Finished {
    int exitStatus = 0;
    Status failure;
  };
  virtual Finished finish(const FormInput& input) = 0;
};

struct FormRow {
  OutputForm form;
  std::string_view name;    // as --format takes it; "html" and "check" have options of their own
  std::string_view choice;  // the option that picks it
  bool streams;             // written run by run; no histories are built
  bool everyDay;            // reads every file; otherwise only the days it needs (see main)
  OutputFile output;
  // Opens the writer (a file to replace, standard output) before any file is read.
  Result<std::unique_ptr<FormWriter>> (*open)(const std::string& output);
};

std::span<const FormRow> outputForms();
const FormRow& formRow(OutputForm form);

}  // namespace rowprobe::history
