// Real POSIX implementations behind the file seam.
#include "common/file_ops.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace rowprobe {
namespace {

int realOpen(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}
int realStat(const char* path, struct stat* st) {
  return ::stat(path, st);
}

FileOps realOps() {
  return FileOps{realOpen, ::read, ::write, ::close, ::fstat, realStat, ::ftruncate};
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

}  // namespace rowprobe
