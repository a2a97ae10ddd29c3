// Output through the shared write-all loop. The temporary file is created without following
// a link at its name, and its mode is set after creation because the umask (or any later
// switch to mkstemp, which makes 0600 files) must not decide who may read the result.
#include "history/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/file_ops.h"

namespace rowprobe::history {
namespace {

constexpr size_t flushAt = size_t{1} << 16;
constexpr mode_t readableByAll = 0644;

}  // namespace

Result<std::unique_ptr<Output>> Output::open(const std::string& path) {
  if (path.empty()) return std::unique_ptr<Output>(new Output(1, "standard output", ""));
  const std::string tmp = path + ".tmp";
  const int fd =
      ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, readableByAll);
  if (fd < 0) return Status::failure(Fault::File, fileErrorText("open", tmp, errno));
  return std::unique_ptr<Output>(new Output(fd, path, tmp));
}

Output::Output(int fd, std::string path, std::string tmpPath)
    : fd_(fd), path_(std::move(path)), tmpPath_(std::move(tmpPath)) {}

Output::~Output() {
  if (tmpPath_.empty() || committed_) return;
  ::close(fd_);
  ::unlink(tmpPath_.c_str());
}

void Output::flushBuffer() {
  if (buffer_.empty()) return;
  if (failure_.ok()) {
    WriteTarget target{::write, fd_, tmpPath_.empty() ? path_ : tmpPath_, EIO, nullptr};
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
  if (status.ok() && ::fchmod(fd_, readableByAll) != 0)
    status = Status::failure(Fault::File, fileErrorText("chmod", tmpPath_, errno));
  if (status.ok() && ::fsync(fd_) != 0)
    status = Status::failure(Fault::File, fileErrorText("sync", tmpPath_, errno));
  if (::close(fd_) != 0 && status.ok())
    status = Status::failure(Fault::File, fileErrorText("close", tmpPath_, errno));
  if (status.ok() && std::rename(tmpPath_.c_str(), path_.c_str()) != 0)
    status = Status::failure(Fault::File, fileErrorText("rename", tmpPath_, errno));
  if (!status.ok()) ::unlink(tmpPath_.c_str());
  return status;
}

}  // namespace rowprobe::history
