// A buffered CSV record writer over an append file. The buffer goes out when it is full
// and at flush; after the first failed write no further byte is passed on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "report/append_file.h"

namespace rowprobe {

class CsvWriter {
 public:
  static constexpr size_t bufferSize = 4096;

  explicit CsvWriter(AppendFile& file);

  void writeRecord(const std::vector<std::string_view>& fields);
  void flush();

 private:
  void emit();

  AppendFile& file_;
  std::string buffer_;
  bool failed_ = false;
};

}  // namespace rowprobe
