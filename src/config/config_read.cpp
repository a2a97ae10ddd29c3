// The existence test and the whole-file read of config.yaml.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_ops.h"
#include "config/config.h"

namespace rowprobe {

bool configExists(const std::string& fileName) {
  struct stat st {};
  if (fileOps().stat(fileName.c_str(), &st) == 0) return true;
  // Any other failure (a denied search, say) counts as present, so it is reported by the
  // read and the file is never overwritten.
  return errno != ENOENT && errno != ENOTDIR;
}

namespace {

Status fileFailure(const char* op, const std::string& fileName, int err) {
  return Status::failure(Fault::Config, fileErrorText(op, fileName, err));
}

}  // namespace

Result<Config> readConfig(const std::string& fileName) {
  int fd = fileOps().open(fileName.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return fileFailure("open", fileName, errno);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = fileOps().read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      fileOps().close(fd);
      return fileFailure("read", fileName, err);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  // Every byte is already in memory; a failed close of a read-only descriptor loses nothing.
  fileOps().close(fd);
  return decodeConfig(bytes);
}

}  // namespace rowprobe
