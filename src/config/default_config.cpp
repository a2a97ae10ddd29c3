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

Status writeFailure(const char* op, const std::string& fileName, int err) {
  return Status::failure(Fault::Config,
                         std::string(cf::writeErrorPrefix) + fileErrorText(op, fileName, err));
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

Status writeDefaultConfig(const std::string& fileName) {
  Result<std::string> emitted = emitConfig(defaultConfig());
  if (!emitted.ok()) {
    return Status::failure(Fault::Config,
                           std::string(cf::marshalErrorPrefix) + emitted.status().text());
  }

  // Exclusive create: a file that appeared since the existence test is never truncated,
  // and a symbolic link left under the name is not followed.
  int fd = fileOps().open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          cf::defaultFileMode);
  if (fd < 0) return writeFailure("open", fileName, errno);

  // From here the file is ours; a half-written default must not be read by the next run.
  // A regular file that takes nothing is out of room.
  Status written = writeAll(WriteTarget{fileOps().write, fd, fileName, ENOSPC, {}}, *emitted);
  if (!written.ok()) {
    fileOps().close(fd);
    ::unlink(fileName.c_str());
    return Status::failure(Fault::Config, std::string(cf::writeErrorPrefix) + written.text());
  }
  if (fileOps().close(fd) != 0) {
    int err = errno;
    ::unlink(fileName.c_str());
    return writeFailure("close", fileName, err);
  }
  return okStatus();
}

}  // namespace rowprobe
