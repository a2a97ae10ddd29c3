// Real POSIX implementations behind the file seam.
#include "common/file_ops.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rowprobe {
namespace {

int realOpen(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}
int realStat(const char* path, struct stat* st) {
  return ::stat(path, st);
}
int realFcntl(int fd, int cmd, int arg) {
  return ::fcntl(fd, cmd, arg);
}

FileOps realOps() {
  return FileOps{realOpen,    ::read,  ::write,  ::close,   ::fstat, realStat,
                 ::ftruncate, ::lseek, ::pwrite, realFcntl, ::flock};
}

}  // namespace

FileOps& fileOps() {
  static FileOps ops = realOps();
  return ops;
}

void resetFileOps() {
  fileOps() = realOps();
}

std::string fileErrorText(const char* op, const std::string& name, int err) {
  std::string text = op;
  text += ' ';
  text += name;
  text += ": ";
  text += std::strerror(err);
  return text;
}

Status writeAll(const WriteTarget& target, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = target.call(target.fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    const int err = n < 0 ? errno : target.stalledError;
    if (n <= 0) return Status::failure(Fault::File, fileErrorText("write", target.name, err));
    if (target.afterEachWrite) target.afterEachWrite(static_cast<size_t>(n));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return okStatus();
}

}  // namespace rowprobe
