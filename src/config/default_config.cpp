// The default record and the first-run file written from it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_ops.h"
#include "config/config.h"
#include "config/config_emit.h"
#include "config/config_format.h"

namespace rowprobe {
namespace {

namespace cf = config_format;

std::string writeFailure(const char* op, const std::string& fileName, int err) {
  return std::string(cf::writeErrorPrefix) + fileErrorText(op, fileName, err);
}

// Writes every byte; returns 0 or the errno of the failed write.
int writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = fileOps().write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A regular file that takes nothing is out of room; do not spin on it.
    if (n == 0) return ENOSPC;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

Config defaultConfig() {
  Config config;
  config.DBType = cf::defaultDBType;
  config.Server = cf::defaultServer;
  config.Port = cf::defaultPort;
  config.User = cf::defaultUser;
  config.Password = cf::defaultPassword;
  config.Database = cf::defaultDatabase;
  config.Query = cf::defaultQuery;
  config.IsolationLevel = cf::defaultIsolationLevel;
  return config;
}

std::optional<std::string> writeDefaultConfig(const std::string& fileName) {
  EmitResult emitted = emitConfig(defaultConfig());
  if (!emitted.error.empty()) return std::string(cf::marshalErrorPrefix) + emitted.error;

  // Exclusive create: a file that appeared since the existence test is never truncated,
  // and a symbolic link left under the name is not followed.
  int fd = fileOps().open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          cf::defaultFileMode);
  if (fd < 0) return writeFailure("open", fileName, errno);

  // From here the file is ours; a half-written default must not be read by the next run.
  if (int err = writeAll(fd, emitted.text)) {
    fileOps().close(fd);
    ::unlink(fileName.c_str());
    return writeFailure("write", fileName, err);
  }
  if (fileOps().close(fd) != 0) {
    int err = errno;
    ::unlink(fileName.c_str());
    return writeFailure("close", fileName, err);
  }
  return std::nullopt;
}

}  // namespace rowprobe
