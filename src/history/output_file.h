// Where an output form goes: standard output, or a file that is replaced whole: written to
// NAME.tmp and renamed over NAME, so a reader (a scrape, a browser) never sees half of it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/status.h"

namespace rowprobe::history {

class Output {
 public:
  // An empty path means standard output.
  [[nodiscard]] static Result<std::unique_ptr<Output>> open(const std::string& path);
  ~Output();  // an uncommitted file is removed
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void write(std::string_view bytes);  // buffered; the first failure is kept
  // Flushes; a file gets mode 0644 (others may read it), reaches the disk and takes the
  // name's place.
  [[nodiscard]] Status commit();

 private:
  Output(int fd, std::string path, std::string tmpPath);
  void flushBuffer();

  int fd_;
  std::string path_;
  std::string tmpPath_;  // empty for standard output
  std::string buffer_;
  Status failure_;
  bool committed_ = false;
};

}  // namespace rowprobe::history
