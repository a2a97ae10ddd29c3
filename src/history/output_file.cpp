// Output through the file seam's whole-file replacement, or the console's write-all loop.
#include "history/output_file.h"

#include <cerrno>

#include "common/file_ops.h"

namespace rowprobe::history {
namespace {

constexpr size_t flushAt = size_t{1} << 16;

}  // namespace

Result<std::unique_ptr<Output>> Output::open(const std::string& path) {
  if (path.empty()) return std::unique_ptr<Output>(new Output(std::nullopt));
  Result<FileReplacement> file = FileReplacement::begin(path, outputMode);
  if (!file.ok()) return file.status();
  return std::unique_ptr<Output>(new Output(std::move(*file)));
}

void Output::flushBuffer() {
  if (buffer_.empty()) return;
  if (failure_.ok()) {
    if (file_) {
      failure_ = file_->write(buffer_);
    } else {
      // Standard output goes out as the console writes it (text on a Windows console).
      failure_ = writeAll(WriteTarget{consoleWrite, 1, "standard output", EIO, nullptr}, buffer_);
    }
  }
  buffer_.clear();
}

void Output::write(std::string_view bytes) {
  buffer_ += bytes;
  if (buffer_.size() >= flushAt) flushBuffer();
}

Status Output::commit() {
  flushBuffer();
  if (!failure_.ok() || !file_) return std::move(failure_);
  return file_->commit();
}

}  // namespace rowprobe::history
