// Where an output form goes: standard output, or a file that is replaced whole through the
// file seam (a temporary of its own beside it, mode 0644, synced, renamed over it), so a
// reader (a scrape, a browser) sees the old file or the new one, never a part.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/file_system.h"
#include "common/status.h"

namespace rowprobe::history {

// The mode of every file rowprobe-history writes: others may read it (node_exporter runs as
// its own user).
inline constexpr mode_t outputMode = 0644;

class Output {
 public:
  // An empty path means standard output.
  [[nodiscard]] static Result<std::unique_ptr<Output>> open(const std::string& path);
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void write(std::string_view bytes);  // buffered; the first failure is kept
  // Flushes; a file takes the name's place. Dropped uncommitted, a file leaves the old one.
  [[nodiscard]] Status commit();

 private:
  explicit Output(std::optional<FileReplacement> file) : file_(std::move(file)) {}
  void flushBuffer();

  std::optional<FileReplacement> file_;  // empty for standard output
  std::string buffer_;
  Status failure_;
};

}  // namespace rowprobe::history
