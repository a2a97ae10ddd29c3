// Output through the shared write-all loop. The temporary file is created without following
// a link at its name, and its mode is set after creation because the umask (or any later
// switch to mkstemp, which makes 0600 files) must not decide who may read the result.
#include "history/output_file.h"

#include <cerrno>

#include "common/file_ops.h"
#include "history/platform.h"

namespace rowprobe::history {
namespace {

constexpr size_t flushAt = size_t{1} << 16;

}  // namespace

Result<std::unique_ptr<Output>> Output::open(const std::string& path) {
  if (path.empty()) return std::unique_ptr<Output>(new Output(1, "standard output", ""));
  const std::string tmp = path + ".tmp";
  const int fd =
      fileOps().open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return Status::failure(fileErrorText("open", tmp, errno));
  return std::unique_ptr<Output>(new Output(fd, path, tmp));
}

Output::Output(int fd, std::string path, std::string tmpPath)
    : fd_(fd), path_(std::move(path)), tmpPath_(std::move(tmpPath)) {}

Output::~Output() {
  if (tmpPath_.empty() || committed_) return;
  fileOps().close(fd_);
  removeFile(tmpPath_);
}

void Output::flushBuffer() {
  if (buffer_.empty()) return;
  if (failure_.ok()) {
    // Standard output goes out as the console writes it (text on a Windows console).
    WriteTarget target{tmpPath_.empty() ? consoleWrite : fileOps().write, fd_,
                       tmpPath_.empty() ? path_ : tmpPath_, EIO, nullptr};
    failure_ = writeAll(target, buffer_);
  }
  buffer_.clear();
}

void Output::write(std::string_view bytes) {
  buffer_ += bytes;
  if (buffer_.size() >= flushAt) flushBuffer();
}

Status Output::commit() {
  flushBuffer();
  if (tmpPath_.empty()) return std::move(failure_);
  committed_ = true;
  Status status = std::move(failure_);
  if (status.ok() && makeReadableByAll(fd_) != 0)
    status = Status::failure(fileErrorText("chmod", tmpPath_, errno));
  if (status.ok() && syncToDisk(fd_) != 0)
    status = Status::failure(fileErrorText("sync", tmpPath_, errno));
  if (fileOps().close(fd_) != 0 && status.ok())
    status = Status::failure(fileErrorText("close", tmpPath_, errno));
  if (status.ok() && replaceFile(tmpPath_, path_) != 0)
    status = Status::failure(fileErrorText("rename", tmpPath_, errno));
  if (!status.ok()) removeFile(tmpPath_);
  return status;
}

}  // namespace rowprobe::history
