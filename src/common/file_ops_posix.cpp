// The POSIX calls behind the file seam, and their error texts.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/file_ops.h"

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

}  // namespace

FileOps systemFileOps() {
  return FileOps{realOpen,    ::read,  ::write,  ::close,   ::fstat, realStat,
                 ::ftruncate, ::lseek, ::pwrite, realFcntl, ::flock};
}

ssize_t consoleWrite(int fd, const void* buf, size_t n) {
  return ::write(fd, buf, n);
}

bool isAbsentError(int err) {
  return err == ENOENT || err == ENOTDIR;
}

std::string errorDescription(int err) {
  return std::strerror(err);
}

}  // namespace rowprobe
