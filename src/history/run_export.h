// The per-run exports, written while the files stream by: JSON Lines (one object per run)
// or one flat CSV whose first line names the columns.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "history/output_file.h"
#include "history/output_forms.h"
#include "history/statistics_reader.h"

namespace rowprobe::history {

// The fields of each run, in order: the JSON keys and the CSV column names.
inline constexpr std::array<std::string_view, 14> exportColumns = {
    "probe",          "query_hash", "server",      "database",
    "query",          "start_time", "end_time",    "execution_time_ns",
    "execution_time", "rows",       "result_hash", "level",
    "file",           "line"};

class RunExporter {
 public:
  // form: OutputForm::Json or OutputForm::Csv.
  RunExporter(OutputForm form, Output& output);
  void add(const HeaderBlock* header, const RunRecord& record, std::string_view file,
           std::string_view probe);

 private:
  void addJson(const HeaderBlock* header, const RunRecord& record, std::string_view file,
               std::string_view probe);
  void addCsv(const HeaderBlock* header, const RunRecord& record, std::string_view file,
              std::string_view probe);

  OutputForm form_;
  Output& output_;
  std::string line_;
  std::vector<std::string_view> fields_;
  // The escaped server, database and query of the header last seen, reused per record.
  uint64_t cachedGeneration_ = UINT64_MAX;
  std::string cachedHeader_;
  std::string cachedFile_;
  std::string cachedFileName_;
  std::string cachedProbe_;  // the probe of cachedFileName_, as a JSON member
};

}  // namespace rowprobe::history
