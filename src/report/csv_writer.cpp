// Record bytes are gathered in a fixed buffer, so an ordinary run reaches the file in one
// write.
#include "report/csv_writer.h"

#include <algorithm>

#include "report/csv_record.h"

namespace rowprobe {

CsvWriter::CsvWriter(AppendFile& file) : file_(file) {
  buffer_.reserve(bufferSize);
}

void CsvWriter::writeRecord(const std::vector<std::string_view>& fields) {
  if (failed_) return;
  std::string record;
  appendCsvRecord(record, fields);
  std::string_view rest = record;
  while (!rest.empty() && !failed_) {
    const size_t room = bufferSize - buffer_.size();
    const size_t take = std::min(room, rest.size());
    buffer_.append(rest.substr(0, take));
    rest.remove_prefix(take);
    if (buffer_.size() == bufferSize) emit();
  }
}

void CsvWriter::flush() {
  if (!failed_ && !buffer_.empty()) emit();
}

void CsvWriter::emit() {
  if (!file_.write(buffer_).ok()) failed_ = true;
  buffer_.clear();
}

}  // namespace rowprobe
