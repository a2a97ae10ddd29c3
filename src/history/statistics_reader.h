// Reads statistics files back, streaming: header blocks and run records are handed to a sink
// as they are found, each problem with its physical line, and nothing is kept per record.
// A reader serves one file at a time; what it hands out is valid only during the call.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "report/time_parse.h"

namespace rowprobe::history {

// What a file's header block says about the runs that follow it.
struct HeaderBlock {
  std::string server;
  std::string database;  // as written, options after "?" included
  std::string startingFrom;
  std::string query;
  uint64_t line = 0;        // physical line of its first rule
  uint64_t generation = 0;  // changes with every header block the reader completes
};

// One run, its texts pointing into the reader's buffer.
struct RunRecord {
  int64_t rows = 0;
  std::string_view queryHash;
  std::string_view resultHash;
  int64_t nanoseconds = 0;
  std::string_view executionTime;     // the duration text
  std::string_view executionSeconds;  // "0.01"
  std::string_view startText;
  std::string_view endText;
  Rfc3339Time start;
  Rfc3339Time end;
  std::string_view level;
  uint64_t line = 0;  // physical line where the record starts
};

class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // header is null for records that no header block precedes.
  virtual void onRecord(const HeaderBlock* header, const RunRecord& record) = 0;
  // line is 0 for a problem of the whole file.
  virtual void onProblem(uint64_t line, std::string_view text) = 0;
};

// Where the bytes come from: like read(2), returns the count, 0 at the end, -1 with errno.
using ByteSource = std::function<ssize_t(char* buffer, size_t size)>;

class StatisticsReader {
 public:
  // The read buffer starts at this size, grows for longer records and is kept between files.
  explicit StatisticsReader(size_t bufferSize = size_t{1} << 20);

  // Reads one file's bytes to the end. Fails only when the source fails; every problem of
  // the content goes to the sink and the rest is still read.
  [[nodiscard]] Status read(const ByteSource& source, RecordSink& sink);

  // The same over a named file ("open NAME: description" and the like when it fails).
  [[nodiscard]] Status readFile(const std::string& path, RecordSink& sink);

 private:
  uint64_t generation_ = 0;  // shared by every file this reader reads
  std::vector<char> buffer_;
};

}  // namespace rowprobe::history
