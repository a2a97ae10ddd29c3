// The per-run exports, written while the files stream by: JSON Lines (one object per run)
// or one flat CSV whose first line names the columns.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "history/output_file.h"
#include "history/statistics_reader.h"

namespace rowprobe::history {

enum class ExportFormat { Json, Csv };

// The fields of each run, in order: the JSON keys and the CSV column names.
inline constexpr std::array<std::string_view, 13> exportColumns = {"query_hash",
                                                                   "server",
                                                                   "database",
                                                                   "query",
                                                                   "start_time",
                                                                   "end_time",
                                                                   "execution_time_ns",
                                                                   "execution_time",
                                                                   "rows",
                                                                   "result_hash",
                                                                   "level",
                                                                   "file",
                                                                   "line"};

class RunExporter {
 public:
  RunExporter(ExportFormat format, Output& output);
  void add(const HeaderBlock* header, const RunRecord& record, std::string_view file);

 private:
  void addJson(const HeaderBlock* header, const RunRecord& record, std::string_view file);
  void addCsv(const HeaderBlock* header, const RunRecord& record, std::string_view file);

  ExportFormat format_;
  Output& output_;
  std::string line_;
  std::vector<std::string_view> fields_;
  // The escaped server, database and query of the header last seen, reused per record.
  uint64_t cachedGeneration_ = UINT64_MAX;
  std::string cachedHeader_;
  std::string cachedFile_;
  std::string cachedFileName_;
};

}  // namespace rowprobe::history
