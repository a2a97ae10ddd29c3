// JSON Lines and CSV exports of every run.
#include "history/run_export.h"

#include <charconv>

#include "history/html_escape.h"
#include "history/query_history.h"
#include "report/csv_record.h"

namespace rowprobe::history {
namespace {

// The longest int64_t, -9223372036854775808, takes 20 characters, so 24 bytes fit every value and
// to_chars cannot run out of room. It writes no terminating null, hence the append up to
// result.ptr.
void appendInteger(std::string& out, int64_t value) {
  char buf[24];
  auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, result.ptr);
}

// The key goes out without escaping, so it must hold no quote, backslash or control character; the
// callers pass fixed names.
void appendKey(std::string& out, std::string_view key) {
  out += '"';
  out += key;
  out += "\":";
}

}  // namespace

// In CSV form the column line is written at once, so an export without a run still has it. The
// assign also gives fields_ the 14 slots that addCsv fills by index; in JSON form it stays empty.
RunExporter::RunExporter(OutputForm form, Output& output) : form_(form), output_(output) {
  if (form_ == OutputForm::Csv) {
    fields_.assign(exportColumns.begin(), exportColumns.end());
    appendCsvRecord(line_, fields_);
    output_.write(line_);
  }
}

void RunExporter::add(const HeaderBlock* header, const RunRecord& record, std::string_view file,
                      std::string_view probe) {
  // Clearing comes first because the formatters only append, and after the constructor line_ still
  // holds the CSV column names.
  line_.clear();
  if (form_ == OutputForm::Json) {
    addJson(header, record, file, probe);
  } else {
    addCsv(header, record, file, probe);
  }
  output_.write(line_);
}

void RunExporter::addJson(const HeaderBlock* header, const RunRecord& r, std::string_view file,
                          std::string_view probe) {
  // Generation 0 stands for no header: the reader increments its counter before assigning it, so
  // real headers start at 1. cachedGeneration_ starts at UINT64_MAX, so the first record fills the
  // cache with or without a header.
  const uint64_t generation = header != nullptr ? header->generation : 0;
  if (generation != cachedGeneration_) {
    cachedGeneration_ = generation;
    cachedHeader_.clear();
    appendKey(cachedHeader_, "server");
    appendJsonString(cachedHeader_, header != nullptr ? header->server : "");
    cachedHeader_ += ',';
    appendKey(cachedHeader_, "database");
    appendJsonString(cachedHeader_,
                     header != nullptr ? databaseName(header->database) : std::string_view());
    cachedHeader_ += ',';
    appendKey(cachedHeader_, "query");
    appendJsonString(cachedHeader_, header != nullptr ? header->query : "");
    cachedHeader_ += ',';
  }
  // The file name alone decides whether the probe member is rebuilt, so records of one file must
  // all come with the same probe.
  if (file != cachedFileName_) {
    cachedFileName_.assign(file);
    cachedFile_.clear();
    appendJsonString(cachedFile_, file);
    cachedProbe_.clear();
    appendKey(cachedProbe_, "probe");
    appendJsonString(cachedProbe_, probe);
    cachedProbe_ += ',';
  }
  struct Field {
    std::string_view key;
    std::string_view text;  // a JSON string unless the field is a number
    int64_t number = 0;
    bool isNumber = false;
  };
  // These keys repeat names from exportColumns. A renamed or moved column has to change in both
  // places, or the JSON and CSV forms drift apart.
  const Field fields[] = {
      {"start_time", r.startText},
      {"end_time", r.endText},
      {"execution_time_ns", {}, r.nanoseconds, true},
      {"execution_time", r.executionTime},
      {"rows", {}, r.rows, true},
      {"result_hash", r.resultHash},
      {"level", r.level},
  };
  line_ += '{';
  // cachedProbe_ and cachedHeader_ carry their own trailing comma; cachedFile_ is only the quoted
  // value, so its key and comma are added below.
  line_ += cachedProbe_;
  appendKey(line_, "query_hash");
  appendJsonString(line_, r.queryHash);
  line_ += ',';
  line_ += cachedHeader_;
  for (const Field& f : fields) {
    appendKey(line_, f.key);
    if (f.isNumber) {
      appendInteger(line_, f.number);
    } else {
      appendJsonString(line_, f.text);
    }
    line_ += ',';
  }
  appendKey(line_, "file");
  line_ += cachedFile_;
  line_ += ',';
  appendKey(line_, "line");
  appendInteger(line_, static_cast<int64_t>(r.line));
  line_ += "}\n";
}

void RunExporter::addCsv(const HeaderBlock* header, const RunRecord& r, std::string_view file,
                         std::string_view probe) {
  // One buffer per number, because fields_ keeps views into them until appendCsvRecord runs; a
  // shared buffer would show the last number in all three columns. The views dangle after the
  // return, which holds only because the next call overwrites every slot.
  char nanos[24], rows[24], line[24];
  const auto text = [](char* buf, int64_t value) {
    auto result = std::to_chars(buf, buf + 24, value);
    return std::string_view(buf, static_cast<size_t>(result.ptr - buf));
  };
  fields_[0] = probe;
  fields_[1] = r.queryHash;
  // Both branches are string_views on purpose. Mixing a std::string with a literal would create a
  // temporary string, and the stored view would outlive it.
  fields_[2] = header != nullptr ? std::string_view(header->server) : std::string_view();
  fields_[3] = header != nullptr ? databaseName(header->database) : std::string_view();
  fields_[4] = header != nullptr ? std::string_view(header->query) : std::string_view();
  fields_[5] = r.startText;
  fields_[6] = r.endText;
  fields_[7] = text(nanos, r.nanoseconds);
  fields_[8] = r.executionTime;
  fields_[9] = text(rows, r.rows);
  fields_[10] = r.resultHash;
  fields_[11] = r.level;
  fields_[12] = file;
  fields_[13] = text(line, static_cast<int64_t>(r.line));
  appendCsvRecord(line_, fields_);
}

}  // namespace rowprobe::history
